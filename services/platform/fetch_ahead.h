// A hint to the processor to bring the memory at an address into its
// cache, for a read that comes soon. It changes nothing and cannot fault,
// whatever the address.

#ifndef MORVIT_SERVICES_PLATFORM_FETCH_AHEAD_H_
#define MORVIT_SERVICES_PLATFORM_FETCH_AHEAD_H_

namespace morvit {

inline void FetchAhead(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  // As an instruction of its own: g++ drops a __builtin_prefetch that is
  // the only thing a branch does.
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address);
#endif
}

}  // namespace morvit

#endif  // MORVIT_SERVICES_PLATFORM_FETCH_AHEAD_H_
