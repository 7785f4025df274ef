// Test support of the undo tests: a small target and a patch of three
// records over it, the last of which makes the target longer.

#ifndef MORVIT_PATCH_UNDO_TEST_PATCH_H_
#define MORVIT_PATCH_UNDO_TEST_PATCH_H_

#include <string>

#include "services/files/undo_record.h"
#include "testing/fake_run.h"

namespace morvit {

// 40 bytes; byte 10 holds 5 and byte 20 holds 6, which the data checks.
inline std::string UndoTestOriginal() {
  std::string target(40, '.');
  target[9] = 5;
  target[19] = 6;
  return target;
}

// Byte 10 becomes 7, bytes 21 and 22 become 1 and 2, and the target grows
// to 42 bytes from byte 41 on.
inline const std::string kUndoTestData = DataFile({"1,a", "0.009,5,0,1", "7", "1,b", "0.019,6,1,2",
                                                   "1,2", "1,c", "0.019,6,21,2", "3,4", "999,end"});

inline std::string UndoTestPatched() {
  std::string target = UndoTestOriginal();
  target[9] = 7;
  target[20] = 1;
  target[21] = 2;
  return target + "\x03\x04";
}

// The undo record a run of the patch leaves while it changes the target, for
// the target as the fake holds it now.
inline UndoRecord UndoTestRecord(FakeRun& run) {
  Handle handle = kNoHandle;
  run.platform.memory().Open(FakeRun::kTargetPath, Access::kRead, &handle);
  FileIdentity identity;
  run.platform.memory().GetFileIdentity(handle, &identity);
  run.platform.memory().Close(handle);
  UndoRecord record;
  record.device = identity.device;
  record.inode = identity.inode;
  record.original_size = 40;
  record.planned_size = 42;
  record.ranges = {{9, 1}, {20, 2}, {40, 2}};
  record.original_bytes = std::string("\x05..", 3);
  record.new_bytes = std::string("\x07\x01\x02\x03\x04", 5);
  return record;
}

}  // namespace morvit

#endif  // MORVIT_PATCH_UNDO_TEST_PATCH_H_
