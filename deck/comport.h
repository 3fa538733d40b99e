// COM ports of the deck core: a channel configured on a COM port instead of
// host callbacks talks RS-422 through these. COMn is /dev/ttyS<n-1> unless
// the String value "COM<n>" under "BQW\ComPorts" names another device; a
// path that is not a terminal counts as absent.
#pragma once

#include <cstdint>
#include <string>

struct termios;

struct ComPort;

constexpr int kComPortCount = 15;
// Ports up to this number are opened for this process alone.
constexpr int kComPortLastExclusive = 4;
constexpr const char* kComPortsKey = "BQW\\ComPorts";

// Parity codes of SetComPortSettings.
enum : int { kComParityNone = 0, kComParityOdd = 1, kComParityEven = 2 };

// The device a port number stands for.
std::string ComPortDevice(int number);

// 38400 baud, 8 data bits, odd parity, one stop bit, raw; read time-outs
// interval 11 ms, multiplier 11 ms, constant 250 ms; write multiplier 1 ms,
// constant 2 ms. Null when the port does not open.
ComPort* OpenComPort(int number);
int SetComPortSettings(ComPort* port, int baud, int dataBits, int parity, int stopBits);
// The raw line settings into t (other control bits as they were); -1 for a
// rate or size without a setting.
int ComPortTermios(struct termios* t, int baud, int dataBits, int parity, int stopBits);
int SetComPortTimeouts(ComPort* port, uint32_t readInterval, uint32_t readConstant, uint32_t readMultiplier,
                       uint32_t writeConstant, uint32_t writeMultiplier);
int PurgeComPortInput(ComPort* port, uint32_t flags, uint32_t moreFlags);
// Reads end when count bytes came, when the total time (multiplier x count
// + constant) ran out, or when the interval passed after a byte; running
// out of time is success with the bytes so far. 1 success, 0 failure.
int ReadComPort(ComPort* port, void* buffer, uint32_t count, uint32_t* done);
// 1 when every byte went out within the write time.
int WriteComPort(ComPort* port, const void* buffer, uint32_t count, uint32_t* done);
int CloseComPort(ComPort* port);

// Finds the ports present once per process; extra counts as present even
// when it does not open (-1 for none). Answers 0.
int ProbeComPorts(int extra);
// Bit n-1 for port n; 0 until probed.
uint32_t ComPortMask();
// The highest port found; 4 until probed.
int LastComPort();
// Forgets the probe. For tests.
void ResetComPortProbeForTests();
