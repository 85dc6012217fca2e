/*
 * Forwards format and converter lookups to functions held in atomic slots, and keeps the table
 * behind the pf globals. Reads go through LoadHook, which may start the raster units; the setters
 * touch the slots directly, so start-up can fill them without requesting itself.
 */
#include "graphics/raster/pixel_format.h"

#include <atomic>

#include "core/hook_registry.h"
#include "core/utf8.h"
#include "graphics/raster/raster_units.h"

namespace raster {
namespace {
std::atomic<TGetPixelFormatFunc> g_GetPixelFormat{nullptr};
std::atomic<TGetPixelConverterFunc> g_GetPixelConverter{nullptr};
// Null until filled; slot 3, for example, backs pfA8R8G8B8.
std::atomic<TPixelFormat*> g_Standard[kStandardFormatCount] = {};

// Reads a hook once the units have started: one already set may belong to a
// start still under way on another thread (the converter lookup is set
// before its converters are registered).
template <class T>
T LoadHook(const std::atomic<T>& Hook) {
  EnsureRasterUnits();
  // Pairs with the release store and the exchanges below: a thread that sees a pointer also sees
  // what was written before its publication.
  return Hook.load(std::memory_order_acquire);
}

}  // namespace

TPixelFormat* GetPixelFormat(std::string_view Name) {
  const TGetPixelFormatFunc hook = LoadHook(g_GetPixelFormat);
  return hook ? hook(Name) : nullptr;
}

TPixelFormat* GetPixelFormat(const core::UString& Name) { return GetPixelFormat(core::UTF16ToUTF8(Name)); }

TPixelConverter* GetPixelConverter(TPixelFormat* DestFormat, TPixelFormat* SourceFormat) {
  const TGetPixelConverterFunc hook = LoadHook(g_GetPixelConverter);
  // Null formats stop here, after the units have started, and never reach the hook.
  return hook && DestFormat && SourceFormat ? hook(DestFormat, SourceFormat) : nullptr;
}

XYL_DECLARE_HOOK(g_GetPixelFormatHook, "raster::SetGetPixelFormatHook");
TGetPixelFormatFunc SetGetPixelFormatHook(TGetPixelFormatFunc Hook) {
  // Clearing with nullptr leaves the mark alone.
  if (Hook) g_GetPixelFormatHook.MarkInstalled();
  return g_GetPixelFormat.exchange(Hook);
}
XYL_DECLARE_HOOK(g_GetPixelConverterHook, "raster::SetGetPixelConverterHook");
TGetPixelConverterFunc SetGetPixelConverterHook(TGetPixelConverterFunc Hook) {
  if (Hook) g_GetPixelConverterHook.MarkInstalled();
  return g_GetPixelConverter.exchange(Hook);
}

const char* const kStandardFormatNames[kStandardFormatCount] = {
    "Y8",       "A8",     "R8G8B8",   "A8R8G8B8", "A16R16G16B16", "B8G8R8",
    "A8B8G8R8", "R5G6B5", "X1R5G5B5", "X8B8G8R8", "A8r8g8b8",     "A8b8g8r8"};

TStandardFormat::operator TPixelFormat*() const { return LoadHook(g_Standard[Index_]); }

// Index must be 0 to 11.
void SetStandardPixelFormat(int32_t Index, TPixelFormat* Format) {
  g_Standard[Index].store(Format, std::memory_order_release);
}

}  // namespace raster
