// Loaded at run time by the leak checker's test (core/tests/leak_checker_test.cpp).
// A library opened after start-up has no room in the threads' static blocks, so
// the C library gives its thread variables a heap block of their own in each
// thread, on that thread's first use. 40 bytes: a block of the smallest heap
// sizes, like those of the libraries Mesa loads.
namespace {
thread_local char Block[40];
}

// The calling thread's block (made by this call when it is the thread's first).
extern "C" __attribute__((visibility("default"))) void* ThreadBlockProbe() { return Block; }
