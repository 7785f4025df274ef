#include "kit/data_file_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kit/kit_messages.h"
#include "kit/kit_support.h"
#include "services/files/file_name.h"
#include "services/platform/whole_file.h"
#include "services/runtime/program_end.h"

namespace morvit {

namespace {

// A link of root's is trusted as the user's own would be: no one else can
// have made it. (No owner that the Windows platform reports is 0.)
constexpr uint32_t kRootUser = 0;

// Why morvit's rules (file_name.h) refuse a name, in words; empty when no
// rule below says. NormaliseFileName decides; this only explains.
std::string WhyTheNameIsRefused(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
    name.remove_prefix(2);  // a drive letter, which morvit takes and ignores
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32) return "it holds a control character";
    if (std::strchr("\"+,:;<=>[]|", c) != nullptr && c != '\0') {
      return std::string("it holds '") + c + "', which no name morvit opens may hold";
    }
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    const bool last = end == name.size();
    if (part != "." && part != "..") {
      if (part.starts_with('.')) return "a name in it begins with '.'";
      if (part.find('.') != part.rfind('.')) return "a name in it has more than one '.'";
      if (last && part.find_first_of("*?") != std::string_view::npos) {
        return "it holds a wildcard (* or ?)";
      }
    }
    start = end + 1;
  }
  return "";
}

bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.kind == FileKind::kRegular && b.kind == FileKind::kRegular && a.identity.inode != 0 &&
         a.identity.device == b.identity.device && a.identity.inode == b.identity.inode;
}

// The input that `found` is, or nullptr.
const FileRead* InputThatIs(const FileStatus& found, const std::vector<FileRead>& inputs) {
  for (const FileRead& input : inputs) {
    if (SameFile(found, input.status)) return &input;
  }
  return nullptr;
}

std::string IsAnInput(const std::string& output, const FileRead& input) {
  const std::string which =
      input.name == output ? "the input itself" : "the same file as the input " + input.name;
  return "is " + which + std::string(kOutputIsAnInput);
}

const char* KindText(FileKind kind) {
  switch (kind) {
    case FileKind::kBlockDevice:
      return "a block device (a disk)";
    default:
      return "neither a file, a character device nor a pipe";
  }
}

std::string StepText(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kCreate:
      return "no new file can be made in its folder: ";
    case ReplaceStep::kWrite:
    case ReplaceStep::kClose:
      return "";
    case ReplaceStep::kPermissions:
      return "the new file's permissions cannot be set: ";
    case ReplaceStep::kSync:
      return "the new file cannot be synced to the disk: ";
    case ReplaceStep::kRename:
      return "the new file cannot be renamed into place: ";
  }
  return "";
}

class FolderHandle {
 public:
  explicit FolderHandle(Platform& platform) : platform_(platform) {}
  ~FolderHandle() {
    // A folder's handle only reads; its closing loses nothing.
    if (handle_ != kNoHandle) platform_.Close(handle_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  Handle* out() { return &handle_; }
  Handle get() const { return handle_; }

 private:
  Platform& platform_;
  Handle handle_ = kNoHandle;
};

class Writer {
 public:
  Writer(Platform& platform, const DataFileOutput& output, std::string_view bytes,
         const std::vector<FileRead>& inputs, DataFileWritten* written, std::string* error)
      : platform_(platform),
        output_(output),
        bytes_(bytes),
        inputs_(inputs),
        written_(written),
        error_(error),
        folder_(platform) {}

  bool Write() {
    const std::string& path = output_.path;
    const size_t slash = path.find_last_of('/');
    const std::string folder_path = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (slash == std::string::npos || name.empty()) return Fail(std::string(kOutputIsAFolder));
    PlatformError error = platform_.OpenFolder(folder_path, folder_.out());
    if (!error.ok()) {
      return Fail("cannot be written: its folder " + folder_path + ": " +
                  (error.posix_errno == ENOENT ? "no such folder" : DescribePlatformError(error)));
    }
    Handle probe = kNoHandle;
    error = platform_.OpenInFolder(folder_.get(), name, &probe);
    if (error.ok()) {
      FileStatus found;
      error = platform_.GetFileStatus(probe, &found);
      platform_.Close(probe);  // it only read, and read nothing
      if (!error.ok()) return Cannot(error);
      switch (found.kind) {
        case FileKind::kRegular:
          return Replace(name, &found);
        case FileKind::kCharacterDevice:
        case FileKind::kFifo:
          return WriteThrough(/*through_link=*/false);
        case FileKind::kDirectory:
          return Fail(std::string(kOutputIsAFolder));
        default:
          return Fail(std::string("is ") + KindText(found.kind) + std::string(kOutputWrongKind));
      }
    }
    switch (error.posix_errno) {
      case ENOENT:
        return Replace(name, nullptr);
      case ELOOP:  // the name is a symbolic link
        return WriteThroughLink(name);
      case ENXIO:  // a device that its opening for reading does not reach
        return WriteThrough(/*through_link=*/false);
      case EISDIR:
        return Fail(std::string(kOutputIsAFolder));
      default:
        return Cannot(error);
    }
  }

 private:
  bool Fail(const std::string& why) {
    *error_ = output_.name + ": " + why;
    return false;
  }
  bool Cannot(const PlatformError& error) {
    return Fail("cannot be written: " + DescribePlatformError(error));
  }

  // The name's file is replaced by a new one, or made.
  bool Replace(const std::string& name, const FileStatus* existing) {
    uint32_t permissions = NewFilePermissions(platform_);
    if (existing != nullptr) {
      if (const FileRead* input = InputThatIs(*existing, inputs_)) {
        return Fail(IsAnInput(output_.name, *input));
      }
      permissions = existing->permissions;
    }
    const ReplaceOutcome outcome =
        ReplaceFileInFolder(platform_, folder_.get(), name, bytes_, permissions);
    if (!outcome.ok()) {
      std::string why = "cannot be written: " + StepText(outcome.step) +
                        DescribePlatformError(outcome.error) +
                        (existing != nullptr ? "; the old file is left as it was" : "");
      if (!outcome.leftover.empty()) {
        why += "; the unfinished " + outcome.leftover + " beside it could not be removed";
      }
      return Fail(why);
    }
    written_->ordinary_file = true;
    if (existing != nullptr && existing->links > 1) {
      written_->warnings.push_back(
          output_.name + " had " + std::to_string(existing->links) +
          " names: it was replaced under this one only, and the others keep the old file");
    }
    if (!outcome.folder_sync.ok()) {
      written_->warnings.push_back(output_.name +
                                   " is written, but its folder could not be synced (" +
                                   DescribePlatformError(outcome.folder_sync) +
                                   "): a crash of the system now could still lose it");
    }
    return true;
  }

  // A link is followed only when it is the user's own or root's: another
  // user's link in a folder of theirs could lead a run of root's to any
  // device, a third user's terminal among them.
  bool WriteThroughLink(const std::string& name) {
    FileStatus link;
    const PlatformError error = platform_.GetStatusInFolder(folder_.get(), name, &link);
    if (!error.ok()) {
      // Removed since the name was opened.
      return error.posix_errno == ENOENT ? Fail(std::string(kOutputChanged)) : Cannot(error);
    }
    if (link.kind == FileKind::kSymbolicLink && link.owner != platform_.EffectiveUserId() &&
        link.owner != kRootUser) {
      return Fail(std::string(kOutputOthersLink));
    }
    return WriteThrough(/*through_link=*/true);
  }

  // A device or a pipe, written as it is. Opening a pipe waits for its
  // reader, as any writer's does.
  bool WriteThrough(bool through_link) {
    Handle handle = kNoHandle;
    PlatformError error = platform_.Open(output_.path, Access::kWrite, &handle);
    if (!error.ok()) {
      if (through_link && error.posix_errno == ENOENT) {
        return Fail(std::string(kOutputLinkToNothing));
      }
      return Cannot(error);
    }
    FileStatus found;
    error = platform_.GetFileStatus(handle, &found);
    if (error.ok() && found.kind != FileKind::kCharacterDevice && found.kind != FileKind::kFifo) {
      platform_.Close(handle);
      if (found.kind == FileKind::kRegular) {
        // Reached through a link (or put at the name meanwhile).
        if (const FileRead* input = InputThatIs(found, inputs_)) {
          return Fail(IsAnInput(output_.name, *input));
        }
        return Fail(std::string(through_link ? kOutputLinkToAFile : kOutputChanged));
      }
      if (found.kind == FileKind::kDirectory) return Fail(std::string(kOutputIsAFolder));
      return Fail(std::string(through_link ? "leads to " : "is ") + KindText(found.kind) +
                  std::string(kOutputWrongKind));
    }
    if (error.ok()) error = WriteWhole(platform_, handle, bytes_);
    const PlatformError closing = platform_.Close(handle);
    if (error.ok()) error = closing;
    if (!error.ok()) return Cannot(error);
    written_->ordinary_file = false;
    return true;
  }

  Platform& platform_;
  const DataFileOutput& output_;
  std::string_view bytes_;
  const std::vector<FileRead>& inputs_;
  DataFileWritten* written_;
  std::string* error_;
  FolderHandle folder_;
};

}  // namespace

bool ChooseDataFileOutput(Platform& platform, const std::optional<std::string>& option,
                          DataFileOutput* output, std::string* error) {
  *output = DataFileOutput{};
  if (!option || *option == "-") return true;
  output->standard_output = false;
  output->name = *option;
  std::string refused;
  if (ResolveFileName(platform, *option, &output->path, &refused)) return true;
  bool device = false;
  try {
    DeviceName ignored;
    device = ParseDeviceName(*option, &ignored);
  } catch (const FatalError&) {
    // A serial port's name with settings it cannot take: a bad name.
  }
  if (device) {
    *error = refused;
    return false;
  }
  // ResolveFileName's message is "NAME: what morvit says".
  const std::string morvit_says = refused.substr(std::min(refused.size(), option->size() + 2));
  std::string why = WhyTheNameIsRefused(*option);
  if (why.empty() && option->size() > platform.MaximumPathLength()) {
    why = "it is longer than the system takes";
  }
  *error = *option + ": morvit cannot open this name as a data file: " +
           (why.empty() ? morvit_says : why + " (" + morvit_says + ")");
  return false;
}

bool CheckStandardOutput(Platform& platform, const std::vector<FileRead>& inputs,
                         std::string* error) {
  Handle handle = kNoHandle;
  // A standard output that cannot be opened fails its writing, which says so.
  if (!platform.OpenStandardHandle(StandardHandle::kOutput, &handle).ok()) return true;
  FileStatus found;
  const bool known = platform.GetFileStatus(handle, &found).ok();
  platform.Close(handle);
  if (!known) return true;
  if (const FileRead* input = InputThatIs(found, inputs)) {
    *error = "standard output is the input " + input->name +
             "; morvit-kit never writes over what it reads";
    return false;
  }
  return true;
}

bool WriteDataFile(Platform& platform, const DataFileOutput& output, std::string_view bytes,
                   const std::vector<FileRead>& inputs, DataFileWritten* written,
                   std::string* error) {
  *written = DataFileWritten{};
  return Writer(platform, output, bytes, inputs, written, error).Write();
}

int PutDataFile(Invocation& in, const DataFileOutput& output, std::string_view bytes,
                DataFileWritten* written) {
  *written = DataFileWritten{};
  static const std::vector<FileRead> kNone;
  const std::vector<FileRead>& inputs = in.files_read != nullptr ? *in.files_read : kNone;
  std::string error;
  const bool done = output.standard_output
                        ? CheckStandardOutput(in.platform, inputs, &error)
                        : WriteDataFile(in.platform, output, bytes, inputs, written, &error);
  if (!done) return in.Fail(kKitCannotWrite, error);
  for (const std::string& warning : written->warnings) in.Warn(warning);
  return kKitOk;
}

std::string TargetWordForHint(const Invocation& in, const std::string& name,
                              const std::string& placeholder) {
  std::string path;
  std::string ignored;
  if (name == "-" || !ResolveFileName(in.platform, name, &path, &ignored)) return placeholder;
  if (in.files_read != nullptr) {
    for (const FileRead& input : *in.files_read) {
      if (input.name == name && input.status.kind != FileKind::kRegular) return placeholder;
    }
  }
  return ShellQuoted(name);
}

}  // namespace morvit
