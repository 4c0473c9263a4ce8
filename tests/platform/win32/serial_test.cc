/*
 * Tests the Windows serial line and the emulated UART registers without serial hardware. Variables
 * such as CALLROLL_COM1, handed over in a map, name the device behind a port, and most tests name
 * a pipe whose other end, a PipeBoard, plays the board. The board has to exist before the line is
 * opened; after that, bytes, timeouts and hang-ups are driven from its side. The register tests
 * read the same line through IoPorts, or a file in its place. Device paths, modem bits and
 * descriptors are checked as plain functions, with no device at all.
 */
#include "platform/win32/serial.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/env_map.h"
#include "platform/win32/error.h"
#include "platform/win32/io_ports.h"
#include "support/scratch_folder.h"
#include "support/whole_file.h"

namespace callroll {
namespace {

using ReadResult = SerialPort::ReadResult;

// The board's end of a line that is a named pipe: one instance, created
// before the door opens the line, so that the door's open never waits.
class PipeBoard {
 public:
  // With a single instance, a second client is refused as busy. The buffers hold far more than the
  // few bytes these tests exchange, so one thread can play both ends in turn.
  explicit PipeBoard(const std::string& name)
      : name_("\\\\.\\pipe\\" + name),
        handle_(
            ::CreateNamedPipeW(wideText(name_).c_str(), PIPE_ACCESS_DUPLEX,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                               1, 4096, 4096, 0, nullptr)) {}
  ~PipeBoard() { hangUp(); }

  // Creation can fail, for example if the name is taken, so a test asserts this before it opens
  // the line.
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }

  void send(const std::string& bytes) {
    DWORD written = 0;
    ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr);
  }
  // Everything the door has written so far.
  std::string received() {
    std::string out;
    DWORD available = 0;
    // Peeking takes nothing out and does not wait. Reading just the available bytes afterwards
    // therefore cannot block, and the loop ends when the pipe is empty or broken.
    while (::PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
      std::string chunk(available, '\0');
      DWORD count = 0;
      if (!::ReadFile(handle_, chunk.data(), available, &count, nullptr)) break;
      out.append(chunk, 0, count);
    }
    return out;
  }
  void hangUp() {
    // A test may hang up itself, and the destructor then calls this again; the reset handle makes
    // the second call do nothing.
    if (handle_ == INVALID_HANDLE_VALUE) return;
    ::DisconnectNamedPipe(handle_);
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  // Declared before handle_, because members are initialised in this order and the pipe is created
  // under this name.
  std::string name_;
  HANDLE handle_;
};

TEST(Win32SerialTest, PortsAreComDevicesUnlessTheirVariableNamesOne) {
  EXPECT_EQ(win32DevicePath("", 1), "\\\\.\\COM1");
  EXPECT_EQ(win32DevicePath("", 4), "\\\\.\\COM4");
  EXPECT_EQ(win32DevicePath("COM12", 1), "\\\\.\\COM12");
  EXPECT_EQ(win32DevicePath("\\\\.\\pipe\\node2", 2), "\\\\.\\pipe\\node2");
  EXPECT_EQ(win32DevicePath("com7", 4), "\\\\.\\com7");
  EXPECT_EQ(win32DevicePath("COM", 2), "COM");
}

// The four inputs fill the register's upper half: carrier 0x80, ring 0x40, DSR 0x20 and CTS 0x10.
// Carrier, DSR and CTS together make 0xB0, the value that later tests expect of an open line.
TEST(Win32SerialTest, TheModemStatusBitsBecomeTheUartRegister) {
  EXPECT_EQ(modemStatusFromBits(0), 0x00);
  EXPECT_EQ(modemStatusFromBits(MS_RLSD_ON), 0x80);
  EXPECT_EQ(modemStatusFromBits(MS_RING_ON), 0x40);
  EXPECT_EQ(modemStatusFromBits(MS_DSR_ON), 0x20);
  EXPECT_EQ(modemStatusFromBits(MS_CTS_ON), 0x10);
  EXPECT_EQ(modemStatusFromBits(MS_RLSD_ON | MS_DSR_ON | MS_CTS_ON), 0xB0);
}

// Fields left out take defaults: "COM1:14400" means no parity, 8 data bits and 1 stop bit. The CS,
// DS and CD options must not turn on flow control.
TEST(Win32SerialTest, TheDescriptorSetsSpeedAndFramingWithoutFlowControl) {
  struct Case {
    const char* descriptor;
    DWORD speed;
    BYTE parity, dataBits, stopBits;
  } cases[] = {
      {"COM2:2400,N,8,1,CS,DS,CD", 2400, NOPARITY, 8, ONESTOPBIT},
      {"COM1:33600,E,7,1,CS,DS,CD", 33600, EVENPARITY, 7, ONESTOPBIT},
      {"COM1:14400", 14400, NOPARITY, 8, ONESTOPBIT},
      {"Com3:115200,O,8,2", 115200, ODDPARITY, 8, TWOSTOPBITS},
      {"Com4:300,M,5", 300, MARKPARITY, 5, ONESTOPBIT},
      {"COM1:1200,S", 1200, SPACEPARITY, 8, ONESTOPBIT},
  };
  for (const Case& c : cases) {
    SerialDescriptor d;
    ASSERT_TRUE(parseSerialDescriptor(c.descriptor, &d).ok()) << c.descriptor;
    DCB dcb = {};
    // Whatever the port had before.
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = TRUE;
    // These settings are the opposite of what is wanted, so the checks below pass only if
    // applyDescriptor overwrites them. Starting from zeros would hide a field it left alone.
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = dcb.fDsrSensitivity = dcb.fNull = TRUE;
    applyDescriptor(d, &dcb);
    EXPECT_EQ(dcb.BaudRate, c.speed) << c.descriptor;
    EXPECT_EQ(dcb.Parity, c.parity) << c.descriptor;
    // Parity checking is a switch apart from the kind of parity, and the two must agree.
    EXPECT_EQ(dcb.fParity, c.parity != NOPARITY) << c.descriptor;
    EXPECT_EQ(dcb.ByteSize, c.dataBits) << c.descriptor;
    EXPECT_EQ(dcb.StopBits, c.stopBits) << c.descriptor;
    // Windows supports no other mode than binary, so this flag has to be set.
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX);
    // Both outputs are simply held on instead of following a handshake. The cast matches the DWORD
    // fields, so that signed and unsigned values are not compared.
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_FALSE(dcb.fAbortOnError || dcb.fDsrSensitivity || dcb.fNull);
  }
}

// The pipe named here does not exist, so an attempt to open it would give kDeviceUnavailable. The
// other codes show that the descriptor was judged first.
TEST(Win32SerialTest, AMalformedDescriptorFailsBeforeAnyDeviceIsOpened) {
  Win32SerialPort line(
      envOf({{"CALLROLL_COM1", "\\\\.\\pipe\\callroll-none"}}));
  EXPECT_EQ(line.open(":2400,N,8,1").code(), fail::kBadFileName);
  EXPECT_EQ(line.open("COM1:24 00").code(), fail::kBadFileMode);
  EXPECT_FALSE(line.isOpen());
}

TEST(Win32SerialTest, AStdioDeviceIsABadFileNameEvenWhenAFileHasThatName) {
  for (const char* value : {"stdio", "STDIO"}) {
    // The file lies in the working folder, where a line that took "stdio" for a path would find
    // it. CREATE_ALWAYS empties it again for the second spelling.
    HANDLE file = ::CreateFileW(L"stdio", GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    {
      // The port goes out of scope before the file is examined.
      Win32SerialPort line(envOf({{"CALLROLL_COM1", value}}));
      EXPECT_EQ(line.open("COM1:2400").code(), fail::kBadFileName) << value;
      EXPECT_FALSE(line.isOpen());
      EXPECT_FALSE(line.write("x").ok());
    }
    // A size of zero shows that the refused write did not end up in the file.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(::GetFileAttributesExW(L"stdio", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u) << value;
    ::DeleteFileW(L"stdio");
  }
}

TEST(Win32SerialTest, AMissingPortIsUnavailable) {
  // One map serves both opens; the port number in the descriptor decides which variable is used.
  Win32SerialPort line(
      envOf({{"CALLROLL_COM1", "COM199"},
             {"CALLROLL_COM2", "\\\\.\\pipe\\callroll-none"}}));
  EXPECT_EQ(line.open("COM1:2400,N,8,1,CS,DS,CD").code(),
            fail::kDeviceUnavailable);
  EXPECT_EQ(line.open("COM2:2400").code(), fail::kDeviceUnavailable);
  EXPECT_FALSE(line.isOpen());
}

TEST(Win32SerialTest, ALineHeldByAnotherProgramFailsAtOnceAsUnavailable) {
  PipeBoard board("callroll-serial-held");
  ASSERT_TRUE(board.ok());
  // This client takes the pipe's single instance, so the line's own open finds it busy and must
  // report that instead of waiting.
  HANDLE other = ::CreateFileW(wideText(board.name()).c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Win32SerialPort line(envOf({{"CALLROLL_COM1", board.name()}}));
  EXPECT_EQ(line.open("COM1:2400").code(), fail::kDeviceUnavailable);
  ::CloseHandle(other);
}

TEST(Win32SerialTest, ALineThatIsNoSerialPortCarriesTheBytesUnchanged) {
  PipeBoard board("callroll-serial-bytes");
  ASSERT_TRUE(board.ok());
  Win32SerialPort line(envOf({{"CALLROLL_COM2", board.name()}}));
  ASSERT_TRUE(line.open("COM2:2400,N,8,1,CS,DS,CD").ok());
  // The second open is refused and leaves the first line working, as the write below shows.
  EXPECT_EQ(line.open("COM2:2400").code(), fail::kFileAlreadyOpen);
  // The length is given because the text holds a NUL, at which a plain literal would stop. The
  // nine bytes also include an escape, bytes above 0x7F, and a CR and a LF that must not be
  // translated.
  const std::string bytes = std::string("\x1b[2J\r\xc9\xcd\0\n", 9);
  ASSERT_TRUE(line.write(bytes).ok());
  EXPECT_EQ(board.received(), bytes);
  // A pipe has no modem signals, so an open line reports carrier, DSR and CTS as on.
  EXPECT_EQ(line.modemStatus(), 0xB0);

  char ch = 0;
  // Preset to the wrong answer, so that the call has to store the timeout itself. A limit of 0
  // only polls.
  ReadResult result = ReadResult::kChar;
  ASSERT_TRUE(line.readChar(0, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kTimeout);
  board.send("S");
  ASSERT_TRUE(line.readChar(5000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kChar);
  EXPECT_EQ(ch, 'S');
}

TEST(Win32SerialTest, EnterAsCrAsCrLfAndAsCrNulIsOneKeyEach) {
  PipeBoard board("callroll-serial-enter");
  ASSERT_TRUE(board.ok());
  Win32SerialPort line(envOf({{"CALLROLL_COM1", board.name()}}));
  ASSERT_TRUE(line.open("COM1:2400").ok());
  // Nine bytes make seven keys: CR, CR LF and CR NUL are one Enter each, then come c, LF, NUL and
  // a last CR that has nothing after it.
  board.send(std::string("\r\r\n\r\0c\n\0\r", 9));
  std::string keys;
  // The loop ends when a second passes without a byte, which the read reports as a result other
  // than kChar and not as a failure.
  for (;;) {
    char ch = 0;
    ReadResult result = ReadResult::kHungUp;
    ASSERT_TRUE(line.readChar(1000, &ch, &result).ok());
    if (result != ReadResult::kChar) break;
    keys += ch;
  }
  // A LF or NUL after another key than Enter is a key of its own.
  EXPECT_EQ(keys, std::string("\r\r\rc\n\0\r", 7));
}

TEST(Win32SerialTest, ACallerWhoHangsUpEndsEveryReadAndDropsWrites) {
  PipeBoard board("callroll-serial-hangup");
  ASSERT_TRUE(board.ok());
  Win32SerialPort line(envOf({{"CALLROLL_COM1", board.name()}}));
  ASSERT_TRUE(line.open("COM1:2400").ok());
  board.hangUp();
  char ch = 0;
  ReadResult result = ReadResult::kChar;
  // A hang-up is a result and not an error: the call succeeds and the caller looks at the result.
  ASSERT_TRUE(line.readChar(5000, &ch, &result).ok());
  EXPECT_EQ(result, ReadResult::kHungUp);
  EXPECT_EQ(line.modemStatus(), 0x00);
  // Output after the hang-up is dropped but still reported as written, so a door in the middle of
  // a screen does not fail.
  EXPECT_TRUE(line.write("after").ok());
  ASSERT_TRUE(line.close().ok());
  EXPECT_TRUE(line.close().ok());
}

// Transfers on a line that was never opened fail, while the modem calls and close still succeed.
TEST(Win32SerialTest, AClosedLineRefusesUseAndReadsNoCarrier) {
  Win32SerialPort line(envOf({}));
  char ch = 0;
  ReadResult result;
  EXPECT_EQ(line.write("x").code(), fail::kBadFileNumber);
  EXPECT_EQ(line.readChar(0, &ch, &result).code(), fail::kBadFileNumber);
  EXPECT_EQ(line.modemStatus(), 0x00);
  // In the UART's modem control register, bits 0 and 1 are DTR and RTS, so 0x03 means both are on.
  EXPECT_EQ(line.modemControl(), 0x03);
  EXPECT_TRUE(line.setModemControl(0x01).ok());
  EXPECT_TRUE(line.close().ok());
}

TEST(Win32IoPortsTest, TheRegistersAreEmulatedFromTheLine) {
  PipeBoard board("callroll-ports-line");
  ASSERT_TRUE(board.ok());
  Win32SerialPort line(envOf({{"CALLROLL_COM2", board.name()}}));
  // Made before the line is opened, yet the reads below follow the line's state, so the registers
  // look at the line at each access.
  std::unique_ptr<IoPorts> ports = makeWin32IoPorts(envOf({}), line);
  std::uint8_t value = 0xFF;
  // The port address is a base plus a register offset: 766 is 760 + 6 and 1006 is 1000 + 6, both
  // the modem status. 764 is offset 4, the modem control, and 765, at offset 5, reads as zero.
  ASSERT_TRUE(ports->read(766, &value).ok());
  EXPECT_EQ(value, 0x00);  // no line open: no carrier
  ASSERT_TRUE(line.open("COM2:2400").ok());
  ASSERT_TRUE(ports->read(766, &value).ok());
  EXPECT_EQ(value, 0xB0);
  ASSERT_TRUE(ports->read(1006, &value).ok());  // any base, same offset
  EXPECT_EQ(value, 0xB0);
  ASSERT_TRUE(ports->read(764, &value).ok());
  EXPECT_EQ(value, 0x03);
  ASSERT_TRUE(ports->read(765, &value).ok());
  EXPECT_EQ(value, 0x00);
  EXPECT_TRUE(ports->write(764, 0x01).ok());
}

TEST(Win32IoPortsTest, AFileOfRegistersIsReadAndWrittenByteByByte) {
  ScratchFolder dir;
  const std::string path = (dir / "uart.bin").string();
  Win32SerialPort line(envOf({}));
  std::unique_ptr<IoPorts> ports =
      makeWin32IoPorts(envOf({{"CALLROLL_IOPORTS", "file:" + path}}), line);
  std::uint8_t value = 0xFF;
  ASSERT_TRUE(ports->read(6, &value).ok());
  EXPECT_EQ(value, 0x00);  // no file yet
  // The first write makes the file and fills the bytes before position 6 with zeros. The second
  // changes position 4 alone, so seven bytes remain, with 0x03 and 0x80 in their places.
  ASSERT_TRUE(ports->write(6, 0x80).ok());
  ASSERT_TRUE(ports->write(4, 0x03).ok());
  EXPECT_EQ(readWholeFile(dir / "uart.bin"),
            std::string("\0\0\0\0\x03\0\x80", 7));
  ASSERT_TRUE(ports->read(6, &value).ok());
  EXPECT_EQ(value, 0x80);
  ASSERT_TRUE(ports->read(100, &value).ok());
  EXPECT_EQ(value, 0x00);  // past the end
}

TEST(Win32IoPortsTest, AnUnknownRegisterSourceRefusesEveryAccess) {
  Win32SerialPort line(envOf({}));
  std::uint8_t value = 0;
  // Making the registers succeeds even for a source that is not known; the failure comes with the
  // first access. A "file:" without a path fails the same way, but as a bad file name.
  std::unique_ptr<IoPorts> invalid =
      makeWin32IoPorts(envOf({{"CALLROLL_IOPORTS", "direct"}}), line);
  EXPECT_EQ(invalid->read(1022, &value).code(), fail::kDeviceUnavailable);
  EXPECT_EQ(invalid->write(1020, 1).code(), fail::kDeviceUnavailable);
  std::unique_ptr<IoPorts> unnamed =
      makeWin32IoPorts(envOf({{"CALLROLL_IOPORTS", "file:"}}), line);
  EXPECT_EQ(unnamed->read(1022, &value).code(), fail::kBadFileName);
}

}  // namespace
}  // namespace callroll
