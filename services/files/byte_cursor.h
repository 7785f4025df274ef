// The bytes of a sequential file's buffer that can be handed out as they
// are, without a look at the file's record: from the next one up to the
// end of the block, or up to a Ctrl-Z that ends a disk file's data. The
// file service reads through it inline; everything else (refills, the end
// of the data, devices) goes through the record.

#ifndef MORVIT_SERVICES_FILES_BYTE_CURSOR_H_
#define MORVIT_SERVICES_FILES_BYTE_CURSOR_H_

namespace morvit {

struct ByteCursor {
  int file_number = 0;  // 0: none
  const unsigned char* begin = nullptr;
  const unsigned char* next = nullptr;
  const unsigned char* end = nullptr;
};

}  // namespace morvit

#endif  // MORVIT_SERVICES_FILES_BYTE_CURSOR_H_
