#include "platform/window/x11_blit.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <immintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/window/sdl_backend.h"

namespace platform {
namespace {

// X requests place pixels at 16-bit signed coordinates: up to 32767.
constexpr int32_t kMaxSide = 32767;

struct TBlitTarget {
  Display* D = nullptr;
  ::Window W = 0;
  GC Gc = nullptr;
  Visual* Vis = nullptr;
  int Depth = 0;
  XImage* Image = nullptr;
  XShmSegmentInfo Shm{};
  bool Shared = false;
  bool Supported = false;
  // Each channel's place in a pixel: its lowest bit and how many bits it has.
  uint32_t RedShift = 0, GreenShift = 0, BlueShift = 0;
  uint32_t RedBits = 0, GreenBits = 0, BlueBits = 0;
  bool Plain = false;  // 32-bit pixels 0x00RRGGBB in our byte order: the fast row copy

  void FreeImage() {
    if (!Image) return;
    if (Shared) {
      XShmDetach(D, &Shm);
      XSync(D, False);
      shmdt(Shm.shmaddr);
    } else {
      std::free(Image->data);
    }
    Image->data = nullptr;  // freed above; XDestroyImage frees only the record
    XDestroyImage(Image);
    Image = nullptr;
    Shared = false;
  }
  ~TBlitTarget() {
    FreeImage();
    if (Gc) XFreeGC(D, Gc);
  }
};

std::map<TWindowHandle, std::unique_ptr<TBlitTarget>>& Targets() {
  // Leaked on purpose: the backend may stop during static teardown.
  static auto* targets = new std::map<TWindowHandle, std::unique_ptr<TBlitTarget>>;
  return *targets;
}

std::atomic<bool> g_SharedAllowed{true};

// A channel mask of 1 to 16 bits in one run; its shift and width.
bool ChannelOf(unsigned long Mask, uint32_t& Shift, uint32_t& Bits) {
  if (Mask == 0 || Mask > 0xFFFFFFFFul) return false;
  Shift = uint32_t(std::countr_zero(Mask));
  const unsigned long run = Mask >> Shift;
  Bits = uint32_t(std::popcount(run));
  return (run & (run + 1)) == 0 && Bits <= 16;
}

// An 8-bit channel value at Bits bits: the top bits, or the byte repeated
// below itself for wider channels (0xFF stays full scale).
uint32_t ScaleChannel(uint32_t Value, uint32_t Bits) {
  if (Bits <= 8) return Value >> (8 - Bits);
  const uint32_t wide = Value << 8 | Value;
  return wide >> (16 - Bits);
}

TBlitTarget* BlitTargetOf(TWindowHandle Key, Display* D, ::Window W) {
  auto& targets = Targets();
  auto it = targets.find(Key);
  if (it != targets.end() && it->second->D == D && it->second->W == W) return it->second.get();
  auto t = std::make_unique<TBlitTarget>();
  t->D = D;
  t->W = W;
  XWindowAttributes attributes;
  const Status got = XGetWindowAttributes(D, W, &attributes);
  // SDL may choose a DirectColor visual; it fills its colour map with
  // straight ramps, so its pixels are laid out like TrueColor ones. Any
  // depth with channel masks serves (16-bit servers, 30-bit ones).
  if (got && attributes.visual &&
      (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor)) {
    t->Vis = attributes.visual;
    t->Depth = attributes.depth;
    t->Supported = ChannelOf(t->Vis->red_mask, t->RedShift, t->RedBits) &&
                   ChannelOf(t->Vis->green_mask, t->GreenShift, t->GreenBits) &&
                   ChannelOf(t->Vis->blue_mask, t->BlueShift, t->BlueBits);
  }
  if (t->Supported) t->Gc = XCreateGC(D, W, 0, nullptr);
  TBlitTarget* raw = t.get();
  targets[Key] = std::move(t);
  return raw;
}

// Shared memory when the server has it and the attach works; false leaves
// the target without an image.
bool MakeSharedImage(TBlitTarget& T, int32_t Width, int32_t Height) {
  if (!g_SharedAllowed.load() || !XShmQueryExtension(T.D)) return false;
  XImage* image = XShmCreateImage(T.D, T.Vis, uint32_t(T.Depth), ZPixmap, nullptr, &T.Shm, uint32_t(Width),
                                  uint32_t(Height));
  if (!image) return false;
  const size_t bytes = size_t(image->bytes_per_line) * size_t(Height);
  T.Shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (T.Shm.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  T.Shm.shmaddr = image->data = static_cast<char*>(shmat(T.Shm.shmid, nullptr, 0));
  // Marked for removal at once: the segment goes when the last side detaches,
  // also when this process ends unexpectedly.
  shmctl(T.Shm.shmid, IPC_RMID, nullptr);
  if (T.Shm.shmaddr == reinterpret_cast<char*>(-1)) {
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  T.Shm.readOnly = False;
  // A remote server refuses the attach with an error, which the backend's
  // handler counts.
  const uint64_t errors = X11ErrorCount();
  const bool attached = XShmAttach(T.D, &T.Shm) && (XSync(T.D, False), X11ErrorCount() == errors);
  if (!attached) {
    shmdt(T.Shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  T.Image = image;
  T.Shared = true;
  return true;
}

bool MakeImage(TBlitTarget& T, int32_t Width, int32_t Height) {
  T.FreeImage();
  if (!MakeSharedImage(T, Width, Height)) {
    XImage* image = XCreateImage(T.D, T.Vis, uint32_t(T.Depth), ZPixmap, 0, nullptr, uint32_t(Width),
                                 uint32_t(Height), 32, 0);
    if (!image) return false;
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(Height)));
    if (!image->data) {
      XDestroyImage(image);
      return false;
    }
    T.Image = image;
  }
  const int bits = T.Image->bits_per_pixel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    T.FreeImage();
    return false;
  }
  const bool ourOrder = (T.Image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
  T.Plain = bits == 32 && ourOrder && T.RedShift == 16 && T.GreenShift == 8 && T.BlueShift == 0 &&
            T.RedBits == 8 && T.GreenBits == 8 && T.BlueBits == 8;
  return true;
}

// Eight pixels per step: two 16-byte loads of four pixels each (12 bytes
// used), each lane shuffled into four 32-bit pixels with a zero top byte.
__attribute__((target("avx2"))) int32_t BgrRowAvx2(const uint8_t* In, uint32_t* Out, int32_t Count) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                         4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t i = 0;
  // The second load reads 28 bytes from the step's start: it stays inside the row.
  for (; i + 10 <= Count; i += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + size_t(i) * 3));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + size_t(i) * 3 + 12));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), _mm256_shuffle_epi8(both, order));
  }
  return i;
}

bool UseAvx2() {
  static const bool use = [] {
    // The process-wide switch of the vectorised loops (core/simd_level.h) is
    // read here too: this layer sits below core.
    const char* level = std::getenv("XYL_SIMD");
    if (level && (std::strcmp(level, "scalar") == 0 || std::strcmp(level, "sse2") == 0)) return false;
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return use;
}

void ConvertRows(const TBlitTarget& T, int32_t X, int32_t Y, int32_t W, int32_t H, const TPixelRows& Source,
                 int32_t SX, int32_t SY) {
  const int32_t step = Source.BytesPerPixel;
  const size_t size = size_t(T.Image->bits_per_pixel / 8);
  const bool msbFirst = T.Image->byte_order == MSBFirst;
  for (int32_t row = 0; row < H; ++row) {
    const uint8_t* in = Source.Rows[size_t(SY) + size_t(row)] + size_t(SX) * size_t(step);
    uint8_t* out = reinterpret_cast<uint8_t*>(T.Image->data) +
                   size_t(Y + row) * size_t(T.Image->bytes_per_line) + size_t(X) * size;
    if (T.Plain) {
      BgrRowToXPixels(in, reinterpret_cast<uint32_t*>(out), W, step);
      continue;
    }
    // Any other layout a pixel at a time, its bytes in the image's order.
    for (int32_t i = 0; i < W; ++i, in += step, out += size) {
      const uint32_t p = ScaleChannel(in[0], T.BlueBits) << T.BlueShift |
                         ScaleChannel(in[1], T.GreenBits) << T.GreenShift |
                         ScaleChannel(in[2], T.RedBits) << T.RedShift;
      for (size_t b = 0; b < size; ++b) out[b] = uint8_t(p >> (8 * (msbFirst ? size - 1 - b : b)));
    }
  }
}

}  // namespace

void BgrRowToXPixels(const uint8_t* In, uint32_t* Out, int32_t Count, int32_t BytesPerPixel, bool Vector) {
  int32_t i = 0;
  if (BytesPerPixel == 3 && Vector && UseAvx2()) i = BgrRowAvx2(In, Out, Count);
  for (In += size_t(i) * size_t(BytesPerPixel); i < Count; ++i, In += BytesPerPixel)
    Out[i] = uint32_t(In[0]) | uint32_t(In[1]) << 8 | uint32_t(In[2]) << 16;
}

bool X11BlitRows(TWindowHandle Key, void* DisplayPtr, uint64_t XWindow, int32_t X, int32_t Y, int32_t W,
                 int32_t H, const TPixelRows& Source, int32_t SX, int32_t SY) {
  auto* d = static_cast<Display*>(DisplayPtr);
  if (!d || !XWindow || W <= 0 || H <= 0 || X < 0 || Y < 0) return false;
  // A window may be wider or higher than the protocol's coordinates reach:
  // its part up to them is copied, nothing beyond can ever be drawn.
  if (X >= kMaxSide || Y >= kMaxSide) return true;
  W = std::min(W, kMaxSide - X);
  H = std::min(H, kMaxSide - Y);
  TBlitTarget* t = BlitTargetOf(Key, d, ::Window(XWindow));
  if (!t->Supported) return false;
  // The image is placed like the window, so a block goes to the same place
  // in both; it grows to cover the block and keeps its size otherwise.
  const int32_t needW = X + W, needH = Y + H;
  if (!t->Image || t->Image->width < needW || t->Image->height < needH) {
    const int32_t width = std::max(needW, t->Image ? t->Image->width : 0);
    const int32_t height = std::max(needH, t->Image ? t->Image->height : 0);
    if (!MakeImage(*t, width, height)) return false;
  }
  ConvertRows(*t, X, Y, W, H, Source, SX, SY);
  if (t->Shared) {
    XShmPutImage(d, t->W, t->Gc, t->Image, X, Y, X, Y, uint32_t(W), uint32_t(H), False);
    // The server reads the segment after the request: the next copy may
    // write it only once this one is done.
    XSync(d, False);
  } else {
    XPutImage(d, t->W, t->Gc, t->Image, X, Y, X, Y, uint32_t(W), uint32_t(H));
    XFlush(d);
  }
  return true;
}

void X11ForgetBlitTarget(TWindowHandle Key) { Targets().erase(Key); }

void X11ForgetAllBlitTargets() { Targets().clear(); }

bool X11BlitUsesSharedMemory(TWindowHandle Key) {
  auto it = Targets().find(Key);
  return it != Targets().end() && it->second->Shared;
}

void SetX11SharedMemoryBlits(bool Allowed) { g_SharedAllowed.store(Allowed); }

}  // namespace platform
