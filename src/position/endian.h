#pragma once
// Little-endian load and store of file records: every on-disk format (book,
// permanent hash) goes through these, never through fwrite of a struct. The
// Polyglot book, a format shared with other programs, is big-endian: its
// loads and stores are the ...BE helpers at the end.

#include <cstdint>

inline uint32_t load32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t load64(const uint8_t *p) { return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32; }

inline void store32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void store64(uint8_t *p, uint64_t v) {
  store32(p, uint32_t(v));
  store32(p + 4, uint32_t(v >> 32));
}

inline uint16_t load16BE(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t load32BE(const uint8_t *p) { return uint32_t(load16BE(p)) << 16 | load16BE(p + 2); }
inline uint64_t load64BE(const uint8_t *p) { return uint64_t(load32BE(p)) << 32 | load32BE(p + 4); }

inline void store16BE(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void store32BE(uint8_t *p, uint32_t v) {
  store16BE(p, uint16_t(v >> 16));
  store16BE(p + 2, uint16_t(v));
}
inline void store64BE(uint8_t *p, uint64_t v) {
  store32BE(p, uint32_t(v >> 32));
  store32BE(p + 4, uint32_t(v));
}
