// Typed clipboard data under X11: a CLIPBOARD selection owner of our own,
// on an X connection and a thread of its own, so that other programs are
// served whatever the GUI thread is doing (a modal loop, a long paint).
//
// Offered data answers TARGETS and each of its types; a text also answers
// TEXT, text/plain;charset=utf-8 and, when ISO 8859-1 holds each of its
// characters, STRING. Data past the core request limit goes in INCR pieces,
// each written when the requestor deleted the one before, to several
// requestors at once (at most 32); a requestor whose window goes, that
// takes no piece for 10 seconds, or that asks anything again into the
// transfer's property, loses its transfer. Reading converts the selection into a property of our
// window and takes the answer whole or in INCR pieces, up to a byte limit,
// each step within 2 seconds; an answer past the limit is dropped with a
// line on standard error. Text and typed data are read the same way.
//
// Threads: any caller thread (calls wait for the selection thread); the
// selection thread ends with StopX11Selection or the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/clipboard.h"

namespace platform {

// Connects to Display (an X display name) and starts the thread; true when
// it runs (also when it ran already).
bool StartX11Selection(const std::string& Display);
void StopX11Selection();
// The window that owns the selection when we offer data; 0 when not started.
uint64_t X11SelectionWindow();
// The transfers in pieces under way now (0 when not started).
size_t X11SelectionTransfers();

// Both replace what we offer and make us the clipboard's owner; false when
// the thread does not run or another program took the clipboard at once.
bool X11SetClipboardData(const std::vector<TClipboardItem>& Items);
// Text is UTF-8.
bool X11SetClipboardText(const std::string& Text);
bool X11GetClipboardData(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data);
// Another program's text as UTF-8, up to the first NUL: asked as
// UTF8_STRING, else as STRING; an answer of type STRING is ISO 8859-1 and
// converted. False when none is offered, it is empty, or it is longer than
// MaxBytes.
bool X11GetClipboardText(size_t MaxBytes, std::string& Text);
std::vector<std::string> X11ClipboardTypes();

}  // namespace platform
