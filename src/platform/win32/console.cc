#include "platform/win32/console.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/line_devices.h"
#include "platform/win32/error.h"
#include "platform/win32/file_writes.h"
#include "platform/win32/waits.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace callroll {

namespace {

constexpr UINT kCodePage437 = 437;
constexpr wchar_t kUpArrow = 0x2191;     // byte 24
constexpr wchar_t kUpTriangle = 0x25B2;  // byte 30
constexpr double kTicksPerSecond = 18.2;
constexpr int kLowestBeep = 37;
constexpr int kHighestBeep = 32767;
// The slice in which a pipe on standard input is looked at for a key.
constexpr DWORD kPipeSliceMs = 20;

bool isModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

// The slice of a tone: Beep cannot be woken, so a long one is given in
// pieces, each the most a control event has to wait.
constexpr long long kToneSliceMs = 50;

// A write's slice, its pieces, and how long a cancelled write is given to
// end before its thread is left to it.
constexpr DWORD kWriteSliceMs = 50;
constexpr DWORD kWritePiece = 4096;
constexpr int kCancelTries = 20;

// Shared by the writer thread and the caller, which may leave it first.
struct PipeWrite {
  HANDLE handle;
  std::string bytes;
  std::atomic<std::size_t> written{0};
  std::atomic<DWORD> error{0};
  std::atomic<bool> stop{false};
};

DWORD WINAPI writePieces(void* parameter) {
  std::unique_ptr<std::shared_ptr<PipeWrite>> owned(
      static_cast<std::shared_ptr<PipeWrite>*>(parameter));
  PipeWrite& job = **owned;
  while (!job.stop && job.written < job.bytes.size()) {
    std::size_t at = job.written;
    DWORD piece = static_cast<DWORD>(
        std::min<std::size_t>(job.bytes.size() - at, kWritePiece));
    DWORD count = 0;
    if (!::WriteFile(job.handle, job.bytes.data() + at, piece, &count,
                     nullptr)) {
      job.error = ::GetLastError();
      return 0;
    }
    if (count == 0) {
      job.error = ERROR_WRITE_FAULT;
      return 0;
    }
    job.written += count;
  }
  return 0;
}

// Sleeps `ms` or until a control event; false at the event.
bool sleepMs(long long ms) {
  long long end = monotonicMs() + ms;
  for (long long left = ms; left > 0; left = end - monotonicMs())
    if (waitFor(nullptr, static_cast<DWORD>(left)) == WaitResult::kTerminated)
      return false;
  return true;
}

}  // namespace

std::wstring cp437ToUtf16(std::string_view bytes) {
  std::wstring out;
  if (bytes.empty()) return out;
  int size = ::MultiByteToWideChar(kCodePage437, 0, bytes.data(),
                                   static_cast<int>(bytes.size()), nullptr, 0);
  out.resize(static_cast<size_t>(size));
  ::MultiByteToWideChar(kCodePage437, 0, bytes.data(),
                        static_cast<int>(bytes.size()), out.data(), size);
  for (wchar_t& c : out) {
    if (c == 24)
      c = kUpArrow;
    else if (c == 30)
      c = kUpTriangle;
  }
  return out;
}

DWORD writeWithStallBound(HANDLE handle, std::string_view bytes,
                          long long stallMs) {
  if (bytes.empty()) return 0;
  auto job = std::make_shared<PipeWrite>();
  job->handle = handle;
  job->bytes.assign(bytes);
  auto* theirs = new std::shared_ptr<PipeWrite>(job);
  HANDLE thread = ::CreateThread(nullptr, 0, writePieces, theirs, 0, nullptr);
  if (thread == nullptr) {
    DWORD err = ::GetLastError();
    delete theirs;
    return err;
  }
  std::size_t seen = 0;
  long long lastProgress = monotonicMs();
  bool lastSlice = false;  // the one slice a write gets after a control event
  for (;;) {
    if (::WaitForSingleObject(thread, kWriteSliceMs) == WAIT_OBJECT_0) {
      ::CloseHandle(thread);
      return job->error;
    }
    if (std::size_t written = job->written; written != seen) {
      seen = written;
      lastProgress = monotonicMs();
    }
    if (lastSlice || monotonicMs() - lastProgress >= stallMs) break;
    lastSlice = terminationRequested();
  }
  job->stop = true;
  for (int i = 0; i < kCancelTries; ++i) {
    ::CancelSynchronousIo(thread);
    if (::WaitForSingleObject(thread, kWriteSliceMs) == WAIT_OBJECT_0) break;
  }
  ::CloseHandle(thread);
  return WAIT_TIMEOUT;
}

std::string keyOfEvent(const KEY_EVENT_RECORD& event) {
  if (!event.bKeyDown || isModifierKey(event.wVirtualKeyCode)) return {};
  wchar_t c = event.uChar.UnicodeChar;
  if (c == 0)
    return std::string(1, '\0') +
           static_cast<char>(event.wVirtualScanCode & 0xFF);
  char byte = '?';
  ::WideCharToMultiByte(kCodePage437, 0, &c, 1, &byte, 1, nullptr, nullptr);
  return std::string(1, byte);
}

Win32Console::Win32Console(HANDLE output, bool ownsOutput, HANDLE keyboard)
    : output_(output), ownsOutput_(ownsOutput), keyboard_(keyboard) {
  DWORD mode = 0;
  if (output_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(output_, &mode)) {
    outputIsConsole_ = true;
    savedOutputMode_ = mode;
    rememberConsoleMode(output_, mode);
    ::SetConsoleMode(output_, mode | ENABLE_PROCESSED_OUTPUT |
                                  ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  // A file on a disk always takes its bytes.
  outputCanStall_ = output_ != INVALID_HANDLE_VALUE && !outputIsConsole_ &&
                    ::GetFileType(output_) != FILE_TYPE_DISK;
  if (keyboard_ != INVALID_HANDLE_VALUE) {
    keyboardIsConsole_ = ::GetConsoleMode(keyboard_, &mode) != 0;
    keyboardIsPipe_ =
        !keyboardIsConsole_ && ::GetFileType(keyboard_) == FILE_TYPE_PIPE;
  }
}

Win32Console::~Win32Console() {
  if (outputIsConsole_) {
    ::SetConsoleMode(output_, savedOutputMode_);
    forgetConsoleMode(output_);
  }
  if (ownsOutput_ && output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
}

Status Win32Console::write(std::string_view bytes) {
  if (output_ == INVALID_HANDLE_VALUE || screenGone_ || bytes.empty())
    return Status();
  DWORD err = 0;
  if (outputIsConsole_) {
    std::wstring text = cp437ToUtf16(bytes);
    std::wstring_view rest(text);
    while (!rest.empty()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 8192));
      if (!::WriteConsoleW(output_, rest.data(), chunk, &written, nullptr) ||
          written == 0) {
        err = ::GetLastError();
        break;
      }
      rest.remove_prefix(written);
    }
  } else if (outputCanStall_) {
    err = writeWithStallBound(output_, bytes);
  } else {
    err = writeAllOrError(output_, bytes);
  }
  if (err == 0) return Status();
  // Whatever stopped the write (nobody reading, a pipe gone, a full disk, a
  // device error, a screen still stuck when the run is to end), what the
  // screen would have shown is dropped and the run goes on: a caller is never
  // lost to the local screen.
  screenGone_ = true;
  return Status();
}

void Win32Console::report(std::string_view text) {
  if (reports_ == INVALID_HANDLE_VALUE || reportGone_ || text.empty()) return;
  DWORD err = ::GetFileType(reports_) == FILE_TYPE_DISK
                  ? writeAllOrError(reports_, text)
                  : writeWithStallBound(reports_, text);
  if (err != 0) reportGone_ = true;
}

Status Win32Console::clear() { return write("\x1b[2J\x1b[H"); }

Status Win32Console::resetWindow() { return write("\x1b[r"); }

bool Win32Console::waitKey(int timeoutMs, std::string* key) {
  key->clear();
  // A control event ends the wait as the end of input does.
  if (terminationRequested()) keyboardEnded_ = true;
  if (keyboard_ == INVALID_HANDLE_VALUE || keyboardEnded_) {
    key->assign(1, '\r');
    return true;
  }
  bool got = keyboardIsConsole_ ? waitConsoleKey(timeoutMs, key)
                                : waitStreamKey(timeoutMs, key);
  if (got) return true;
  if (!keyboardEnded_) return false;
  key->assign(1, '\r');
  return true;
}

bool Win32Console::waitConsoleKey(int timeoutMs, std::string* key) {
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  for (;;) {
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      long long left = deadline - monotonicMs();
      wait = left > 0 ? static_cast<DWORD>(left) : 0;
    }
    WaitResult ready = waitFor(keyboard_, wait);
    if (ready == WaitResult::kTimeout) return false;
    if (ready != WaitResult::kReady) {
      keyboardEnded_ = true;
      return false;
    }
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputW(keyboard_, &record, 1, &count)) {
      keyboardEnded_ = true;
      return false;
    }
    if (count == 1 && record.EventType == KEY_EVENT) {
      *key = keyOfEvent(record.Event.KeyEvent);
      if (!key->empty()) return true;
    }
  }
}

bool Win32Console::waitStreamKey(int timeoutMs, std::string* key) {
  long long deadline = monotonicMs() + std::max(timeoutMs, 0);
  if (keyboardIsPipe_) {
    for (;;) {
      DWORD available = 0;
      if (!::PeekNamedPipe(keyboard_, nullptr, 0, nullptr, &available,
                           nullptr)) {
        keyboardEnded_ = true;
        return false;
      }
      if (available > 0) break;
      long long left = deadline - monotonicMs();
      if (timeoutMs >= 0 && left <= 0) return false;
      DWORD slice =
          timeoutMs < 0
              ? kPipeSliceMs
              : static_cast<DWORD>(std::min<long long>(left, kPipeSliceMs));
      if (waitFor(nullptr, slice) == WaitResult::kTerminated) {
        keyboardEnded_ = true;
        return false;
      }
    }
  }
  char byte = 0;
  DWORD count = 0;
  if (!::ReadFile(keyboard_, &byte, 1, &count, nullptr) || count == 0) {
    keyboardEnded_ = true;
    return false;
  }
  *key = std::string(1, byte);
  return true;
}

Status Win32Console::beep() { return write("\a"); }

Status Win32Console::tone(int hertz, double ticks) {
  double ms = ticks / kTicksPerSecond * 1000.0;
  if (!(ms > 0) || !std::isfinite(ms)) return Status();
  long long duration = std::llround(ms);
  long long end = monotonicMs() + duration;
  bool audible = hertz >= kLowestBeep && hertz <= kHighestBeep;
  for (long long left = duration; left > 0 && !terminationRequested();
       left = end - monotonicMs()) {
    long long slice = std::min(left, kToneSliceMs);
    long long start = monotonicMs();
    if (audible) ::Beep(static_cast<DWORD>(hertz), static_cast<DWORD>(slice));
    // Where Beep returns early (no speaker, a remote session), the rest of
    // the slice is waited out.
    long long rest = slice - (monotonicMs() - start);
    if (rest > 0 && !sleepMs(rest)) break;
  }
  return Status();
}

namespace {

// The file's volume and index where both handles may read them; else the
// final paths, which a handle opened for writing alone still gives.
bool sameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (::GetFileInformationByHandle(a, &ia) &&
      ::GetFileInformationByHandle(b, &ib))
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
  auto finalPath = [](HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = ::GetFinalPathNameByHandleW(
          handle, path.data(), static_cast<DWORD>(path.size()),
          FILE_NAME_NORMALIZED);
      if (size == 0) return std::wstring();
      if (size < path.size()) {
        path.resize(size);
        return path;
      }
      path.resize(size + 1);
    }
  };
  const std::wstring pa = finalPath(a), pb = finalPath(b);
  return !pa.empty() && ::CompareStringOrdinal(
                            pa.c_str(), static_cast<int>(pa.size()), pb.c_str(),
                            static_cast<int>(pb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool reportsApart(HANDLE handle, HANDLE screen, const EnvLookup& env) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) return false;
  if (handle == screen) return false;
  if (screen != INVALID_HANDLE_VALUE && type == FILE_TYPE_DISK &&
      sameFile(handle, screen))
    return false;
  for (int port = 1; port <= 4; ++port) {
    LineDevice device = lineDevice(env, port);
    if (device.kind == LineDevice::Kind::kSocket && device.socket >= 0 &&
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(device.socket)) ==
            handle)
      return false;
  }
  return true;
}

std::unique_ptr<Win32Console> makeWin32Console(const EnvLookup& env) {
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr) output = INVALID_HANDLE_VALUE;
  bool owns = false;
  std::optional<std::string> named = env("CALLROLL_CONSOLE");
  if (named && !named->empty()) {
    owns = true;
    output =
        ::CreateFileW(wideText(*named).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  HANDLE keyboard = ::GetStdHandle(STD_INPUT_HANDLE);
  if (keyboard == nullptr) keyboard = INVALID_HANDLE_VALUE;
  auto console = std::make_unique<Win32Console>(
      output, owns && output != INVALID_HANDLE_VALUE, keyboard);
  HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (reportsApart(errors, output, env)) console->setReports(errors);
  return console;
}

}  // namespace callroll
