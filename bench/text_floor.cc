// The text floor of the benchmarks: the floor (bench/floor.cc) with the
// text work a run cannot avoid. It reads the patch data file itself, in
// blocks of 1 MiB, with a minimal scanner of the forms that
// generate_workload.py writes: fields split at commas and CR LF, blanks
// around them passed over, the quoted source text of the header, decimal
// integers and the &H (hexadecimal) and &O (octal) forms, and page.offset
// values turned into byte positions in integers (page * 256 + thousandths +
// 1). It checks every identifier byte against a read-only mapping of the
// target in both passes and makes one positioned write per written record
// in the second, from the records the first pass decoded, as the floor
// does. The deviation is 0.
//
// What it prints to standard output, through one 64 KiB buffer, in the
// size and form of a run's stream output (not byte for byte the same):
// "Verifying" at the start of the first pass, "Changing" and four blanks at
// the start of the second, and for every record of each pass a line of the
// record counter, the byte position and the page.offset value, each with a
// sign blank before it and a blank after it, the first two in 14-column
// zones, the value with at most seven significant digits (rounded in
// decimal, trailing zeros and a leading 0 dropped); the end record's line
// holds the counter alone. "Done" and 63 blanks end the output. Lines end
// with CR LF.
//
//   text_floor TARGET PATCH
//
// Exit status 0 when both passes are done, 1 on a mismatch, 2 on a failure
// or a data file it does not read.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// Every record the scanner starts on lies whole in the bytes at hand (or
// the file ends before): longer records are refused.
constexpr size_t kLongestRecord = size_t{64} << 10;
constexpr size_t kOutputBuffer = size_t{64} << 10;

int Fail(const char* what) {
  std::fprintf(stderr, "text_floor: %s: %s\n", what, errno ? std::strerror(errno) : "");
  return 2;
}

// The patch data file, read in blocks, with a cursor over the bytes at hand.
class Scanner {
 public:
  explicit Scanner(int fd)
      : fd_(fd), buffer_(new char[kBufferSize]), at_(buffer_.get()), end_(buffer_.get()) {
    *end_ = '\0';
  }

  // Makes sure that a whole record lies at hand unless the file ends first.
  bool Refill() {
    if (eof_ || static_cast<size_t>(end_ - at_) >= kLongestRecord) return true;
    const size_t kept = static_cast<size_t>(end_ - at_);
    std::memmove(buffer_.get(), at_, kept);
    at_ = buffer_.get();
    end_ = at_ + kept;
    while (!eof_ && static_cast<size_t>(end_ - at_) < kBlock) {
      const ssize_t got = read(fd_, end_, buffer_.get() + kBufferSize - 1 - end_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) eof_ = true;
      end_ += got;
    }
    *end_ = '\0';
    return true;
  }

  // A decimal integer or one in the &H or &O form, then the field's end.
  bool Integer(int32_t* value) {
    Blanks();
    int32_t result = 0;
    if (at_ < end_ && *at_ == '&') {
      ++at_;
      if (at_ == end_) return false;
      const char radix = *at_++;
      if (radix == 'H' || radix == 'h') {
        const char* start = at_;
        for (; at_ < end_; ++at_) {
          const int digit = HexDigit(*at_);
          if (digit < 0) break;
          result = result * 16 + digit;
        }
        if (at_ == start) return false;
      } else if (radix == 'O' || radix == 'o') {
        if (!Digits(8, &result)) return false;
      } else {
        return false;
      }
    } else {
      const bool negative = at_ < end_ && *at_ == '-';
      if (negative) ++at_;
      if (!Digits(10, &result)) return false;
      if (negative) result = -result;
    }
    *value = result;
    return FieldEnd();
  }

  // A page.offset value (up to three decimals) as a 1-based byte position.
  bool Position(int32_t* position) {
    Blanks();
    int32_t page = 0;
    if (!Digits(10, &page)) return false;
    int32_t thousandths = 0;
    if (at_ < end_ && *at_ == '.') {
      ++at_;
      int scale = 100;
      for (; at_ < end_ && *at_ >= '0' && *at_ <= '9'; ++at_, scale /= 10) {
        if (scale == 0) return false;
        thousandths += (*at_ - '0') * scale;
      }
    }
    *position = page * 256 + thousandths + 1;
    return FieldEnd();
  }

  // A text field, passed over: a quoted one runs to its closing quote.
  bool SkipText() {
    Blanks();
    if (at_ < end_ && *at_ == '"') {
      void* quote = std::memchr(at_ + 1, '"', static_cast<size_t>(end_ - at_ - 1));
      if (quote == nullptr) return false;
      at_ = static_cast<char*>(quote) + 1;
    } else {
      while (at_ < end_ && *at_ != ',' && *at_ != '\r') ++at_;
    }
    return FieldEnd();
  }

 private:
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  bool Digits(int base, int32_t* value) {
    const char* start = at_;
    int32_t result = 0;
    for (; at_ < end_ && *at_ >= '0' && *at_ < '0' + base; ++at_) {
      result = result * base + (*at_ - '0');
      if (result > 0xFFFFFF) return false;
    }
    *value = result;
    return at_ != start;
  }

  void Blanks() {
    while (at_ < end_ && *at_ == ' ') ++at_;
  }

  // Blanks, then a comma, a CR LF or the end of the file.
  bool FieldEnd() {
    Blanks();
    if (at_ == end_) return eof_;
    if (*at_ == ',') {
      ++at_;
      return true;
    }
    if (*at_ != '\r') return false;
    ++at_;
    if (at_ < end_ && *at_ == '\n') ++at_;
    return true;
  }

  // Not cleared: only the pages the file's bytes fill are touched. A zero
  // byte after the bytes at hand stops every scan there.
  static constexpr size_t kBufferSize = kBlock + kLongestRecord + 1;
  const int fd_;
  std::unique_ptr<char[]> buffer_;
  char* at_;
  char* end_;
  bool eof_ = false;
};

// Standard output through one buffer.
class Output {
 public:
  ~Output() { Flush(); }

  void Put(const char* bytes, size_t n) {
    if (used_ + n > kOutputBuffer) Flush();
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }

  // A number item: the sign blank, the digits and a blank, filled with
  // blanks to `width` columns when `width` is not 0.
  void Number(uint32_t value, size_t width) {
    char item[16];
    char* end = item + sizeof item;
    char* p = end;
    *--p = ' ';
    do {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    *--p = ' ';
    const auto n = static_cast<size_t>(end - p);
    Put(p, n);
    if (width > n) Blanks(width - n);
  }

  // The page.offset value of a byte position of 1 or more.
  void PageOffset(uint32_t position) {
    const uint32_t page = (position - 1) >> 8;
    uint32_t fraction = (position - 1) & 0xFF;  // in thousandths
    uint32_t whole = page;
    int decimals = 3;
    if (page >= 10000) {
      // Five digits before the point leave two for the fraction.
      decimals = 2;
      const uint32_t hundredths = (page * 1000 + fraction + 5) / 10;
      whole = hundredths / 100;
      fraction = hundredths % 100;
    }
    while (decimals > 0 && fraction % 10 == 0) {
      fraction /= 10;
      --decimals;
    }
    // Built from the end: the blank after, the decimals, the point, the
    // whole part (left out when it is 0 and decimals follow), the sign blank.
    char item[24];
    char* end = item + sizeof item;
    char* p = end;
    *--p = ' ';
    if (decimals > 0) {
      for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      *--p = '.';
    }
    if (whole != 0 || decimals == 0) {
      do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
      } while (whole != 0);
    }
    *--p = ' ';
    Put(p, static_cast<size_t>(end - p));
  }

  // REQUIRES: n <= 64.
  void Blanks(size_t n) {
    static const std::string kBlanks(64, ' ');
    Put(kBlanks.data(), n);
  }

  bool Flush() {
    const char* p = buffer_;
    while (used_ > 0) {
      const ssize_t put = write(1, p, used_);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      used_ -= static_cast<size_t>(put);
    }
    return true;
  }

 private:
  char buffer_[kOutputBuffer];
  size_t used_ = 0;
};

// A record as the first pass decoded it, for the second.
struct Record {
  uint32_t position;  // of the identifier byte, 1-based
  uint8_t identifier;
  uint16_t count;       // bytes written; 0 for the check records
  uint32_t write_at;    // 1-based
  uint32_t bytes_from;  // into the list of written bytes
};

constexpr size_t kColumnsPerZone = 14;

void ProgressLine(Output& out, uint32_t counter, uint32_t position) {
  out.Number(counter, kColumnsPerZone);
  out.Number(position, kColumnsPerZone);
  out.PageOffset(position);
  out.Put("\r\n", 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: text_floor TARGET PATCH\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR);
  if (fd < 0) return Fail("open");
  struct stat status;
  if (fstat(fd, &status) != 0) return Fail("fstat");
  const size_t size = static_cast<size_t>(status.st_size);
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return Fail("mmap");
  const auto* target = static_cast<const uint8_t*>(mapping);
  auto mismatch = [&](uint32_t position, int32_t identifier) {
    return position < 1 || position > size || target[position - 1] != identifier;
  };

  const int data = open(argv[2], O_RDONLY);
  if (data < 0) return Fail("open the data file");
  static Output out;
  Scanner scan(data);
  std::vector<Record> records;
  std::vector<char> bytes;
  uint32_t counter = 0;

  // The verifying pass: scan, check, decode.
  out.Put("Verifying\r\n");
  errno = 0;
  if (!scan.Refill() || !scan.SkipText() || !scan.SkipText()) return Fail("the header");
  for (;;) {
    int32_t kind = 0;
    if (!scan.Refill() || !scan.Integer(&kind) || !scan.SkipText()) return Fail("a record head");
    ++counter;
    if (kind == 999) {
      out.Number(counter, 0);
      out.Put("\r\n", 2);
      break;
    }
    int32_t position = 0, identifier = 0;
    if (!scan.Position(&position) || !scan.Integer(&identifier)) return Fail("a record");
    ProgressLine(out, counter, static_cast<uint32_t>(position));
    if (mismatch(static_cast<uint32_t>(position), identifier)) {
      std::fprintf(stderr, "text_floor: identifier mismatch at %d\n", position);
      return 1;
    }
    Record record{static_cast<uint32_t>(position), static_cast<uint8_t>(identifier), 0, 0,
                  static_cast<uint32_t>(bytes.size())};
    if (kind == 0 || kind == 1) {
      int32_t offset = 0, count = 0;
      if (!scan.Integer(&offset) || !scan.Integer(&count)) return Fail("a byte record");
      for (int32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        if (!scan.Integer(&value) || value < 0 || value > 255) return Fail("a byte value");
        if (kind == 1) bytes.push_back(static_cast<char>(value));
      }
      if (kind == 1) {
        record.count = static_cast<uint16_t>(count);
        record.write_at = static_cast<uint32_t>(position + offset);
      }
    } else if (kind == 2 || kind == 3) {
      int32_t to = 0;
      if (!scan.Position(&to)) return Fail("a displacement record");
      if (kind == 3) {
        const auto displacement = static_cast<uint16_t>(to - position);
        bytes.push_back(static_cast<char>(displacement & 0xFF));
        bytes.push_back(static_cast<char>(displacement >> 8));
        record.count = 2;
        record.write_at = static_cast<uint32_t>(position + 1);
      }
    } else {
      std::fprintf(stderr, "text_floor: record kind %d\n", kind);
      return 1;
    }
    records.push_back(record);
  }
  close(data);

  // The changing pass: the decoded records, checked again and written.
  out.Put("Changing    \r\n");
  for (const Record& record : records) {
    ProgressLine(out, ++counter, record.position);
    if (mismatch(record.position, record.identifier)) {
      std::fprintf(stderr, "text_floor: identifier mismatch at %u\n", record.position);
      return 1;
    }
    if (record.count == 0) continue;
    if (pwrite(fd, bytes.data() + record.bytes_from, record.count, record.write_at - 1) !=
        record.count) {
      return Fail("pwrite");
    }
  }
  out.Number(++counter, 0);
  out.Put("\r\nDone");
  out.Blanks(63);
  out.Put("\r\n", 2);
  if (!out.Flush()) return Fail("write");
  munmap(mapping, size);
  return close(fd) == 0 ? 0 : Fail("close");
}
