// Mesa's software rasteriser runs its own worker threads and fences, built
// without ThreadSanitizer: their synchronisation is invisible to it. Only
// reports whose racing access lies inside the driver are dropped.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }
