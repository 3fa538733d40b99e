// One opened card as the rest of the system sees it: named operations on
// the card's register fields (video standard, geometry, rate, frame-buffer
// formats, channel direction, audio, timecode), the video format derived
// from them and its inverse, VANC, output timing, the bitfile for a video
// format, the Ringfeed frame-ring commands, interrupt waits, and taking a
// card for one process.
//
// The object keeps no state of its own beyond the driver interface's: all of
// it lives in the card's registers, so another process's settings read back
// as they are. Every operation answers true or false.
//
// Channels: register-field operations take channel 1, 2, 9 or 10; any other
// value counts as channel 1.
//
// The code is split by subject: card.cpp (construction, interrupts, DMA,
// register fields, identity), cardringfeed.cpp, cardvideoformat.cpp,
// cardtiming.cpp, cardbitfile.cpp and cardownership.cpp.
#pragma once

#include "card/windriverinterface.h"

#include <cstdint>
#include <string>

// Output timing limits of a video format: the position that is offset 0,
// and the range of positions, horizontal and vertical.
struct JUX2TimingLimits {
    int horizontalDefault;
    int horizontalMinimum;
    int horizontalMaximum;
    int verticalDefault;
    int verticalMinimum;
    int verticalMaximum;
};

class CJUX2Card : public CJUX2WinDriverInterface {
public:
    // Interrupt types the card object uses.
    static constexpr int kVerticalInterrupt = 0;
    static constexpr int kSerialInterrupt = 15;
    // How long WaitForVerticalInterrupt waits: longer than the slowest frame
    // or field period.
    static constexpr uint32_t kVerticalWaitMs = 50;

    // An unopened card.
    CJUX2Card();
    // Tries the board types 2, 4, 8, 64, 256 and 128 that are in the mask, in
    // that order, until one opens. Usable whether or not one did: IsOpen.
    CJUX2Card(uint32_t boardNumber, bool displayErrors, uint32_t boardTypeMask, const char* hostName);
    // Closes the board when it is open.
    ~CJUX2Card() override;

    // Opens with board type 0, which Open refuses: answers false.
    virtual bool OpenBoard(uint32_t boardNumber);
    // The bitfile the card needs for a video format (0: no switch).
    virtual int GetBitfileForFormat(uint32_t deviceId, int format, bool force);
    // Switches to the bitfile GetBitfileForFormat chooses; false when it
    // chooses none or the switch failed.
    virtual bool SwitchBitfileForFormat(int format);
    // -1, 0 or 1 by the line counts of the two formats.
    virtual int CompareFormatLines(int a, int b);
    virtual int GetFormatLineCount(int format);

    // Ringfeed frame rings.
    // flags: the eight command flag bytes; a negative last frame becomes 10.
    bool InitRingfeed(uint32_t channel, uint32_t firstFrame, int32_t lastFrame, const uint8_t flags[8],
                      uint32_t flagWord);
    bool StartRingfeed(uint32_t channel);
    // Stops, waits two vertical interrupts for the ring to come to rest, and
    // aborts it (command 9) when it did not.
    bool StopRingfeed(uint32_t channel);
    bool PauseRingfeed(uint32_t channel, bool resume);
    bool GetRingfeedStatus(uint32_t channel, JUX2RingfeedStatus* status);
    bool GetFrameStamp(uint32_t channel, uint32_t frame, JUX2FrameStamp* record);
    bool RingfeedCommand6(uint32_t channel);
    bool TransferRingfeed(JUX2TransferRecord* record, JUX2TransferStatus* status);
    bool RingfeedCommand9(uint32_t channel);
    bool RingfeedCommand15(uint32_t channel, uint32_t value);

    // Interrupts.
    bool EnableVerticalInterrupt();
    bool EnableSerialInterrupt();
    bool DisableSerialInterrupt();
    bool SubscribeVerticalEvent();
    bool UnsubscribeVerticalEvent();
    bool SubscribeSerialEvent();
    bool UnsubscribeSerialEvent();
    bool WaitForVerticalInterrupt();
    bool WaitForSerialInterrupt(uint32_t timeoutMs);
    // Waits for the vertical interrupt that begins the field (0 or 1).
    bool WaitForFieldInterrupt(int field);
    // The subscribed event of an interrupt type (not valid when none).
    DriverEvent GetInterruptEvent(int type) const;

    // DMA between host memory and a frame of card memory.
    bool DmaRead(uint32_t engine, uint32_t frame, void* hostAddress, uint32_t offset, uint32_t bytes, bool final);
    bool DmaWrite(uint32_t engine, uint32_t frame, void* hostAddress, uint32_t offset, uint32_t bytes, bool final);

    // Video format (the card's video-format numbers, card/formattables.h).
    bool GetVideoFormat(int* format);
    bool SetVideoFormat(int format, bool keepTiming = false, bool skipIfSame = false);
    bool GetVideoStandard(int* standard);
    bool SetVideoStandard(int standard);
    // On the quad models geometries 16 and 17 are 0 and 10 with the
    // quad-frame flag.
    bool GetFrameGeometry(int* geometry);
    bool SetFrameGeometry(int geometry);
    bool GetFrameRate(int* rate);
    bool SetFrameRate(int rate);
    bool GetFormatBit15(int* bit);
    bool SetFormatBit15(int bit);
    bool GetQuadFrameFlag(bool* quad);
    bool SetQuadFrameFlag(bool quad);

    // Channels.
    bool GetFrameBufferFormat(int channel, int* format);
    bool SetFrameBufferFormat(int channel, int format, bool noBitfileSwitch);
    // 1 capture, 0 playout.
    bool GetChannelMode(int channel, int* mode);
    bool SetChannelMode(int channel, int mode, bool noBitfileSwitch);
    bool SetChannelControlBit12(int channel, int value);
    bool GetFrameSizeCode(int channel, int* code);
    // Writes the code with the variable-frame-size bit set.
    bool SetFrameSizeCode(int channel, int code);
    bool HasVariableFrameSize();

    // VANC.
    bool GetEnableVANCData(bool* enabled, bool* taller);
    bool SetEnableVANCData(bool enable, bool taller);
    bool SetVancMode(int mode);

    // Inputs: the video format detected on input 1 or 2 (0 for none).
    int GetInputVideoFormat1();
    int GetInputVideoFormat2();
    bool GetInputStatus(uint32_t* status);
    bool GetInputStatus2(uint32_t* status);
    bool GetStatusRegister(uint32_t* status);

    // Audio and timecode.
    bool SetAudioCaptureFlag(int channel, bool capture);
    // 6, 8 or 16; any other count changes nothing and answers false.
    bool SetAudioChannels(int channel, int count);
    bool GetAudioChannels(int channel, int* count);
    bool SetAudioEnable(int channel, bool enable);
    bool SetTimecodeSelector(int channel, uint32_t selector);
    bool SetTimecodeEnable(int channel, bool enable);

    // Output timing.
    bool GetOutputTimingLimits(int format, JUX2TimingLimits* limits);
    bool SetHorizontalTimingOffset(int offset);
    bool GetHorizontalTimingOffset(int* offset);
    bool SetVerticalTimingOffset(int offset);
    bool GetVerticalTimingOffset(int* offset);
    bool SetOutputTiming(uint32_t timing);
    bool GetOutputTiming(uint32_t* timing);
    // Register 18, read until two reads in a row agree; false when it does
    // not settle within about 100 ms.
    bool GetTimingReadback(uint32_t* timing);

    // The driver's control registers.
    bool SetControlMode(uint32_t mode);
    bool GetControlMode(uint32_t* mode);
    bool SetRegister10374(uint32_t value);

    // Taking the card for one process (key: the application's
    // four-character signature). A process that already holds the card
    // takes it again (one more take to give back); *first, when given,
    // tells whether this take found the card free, so that only the first
    // taker sets the card up and restores it.
    bool AcquireForProcess(uint32_t key, uint32_t processId, bool* first = nullptr);
    bool ReleaseForProcess(uint32_t key, uint32_t processId);
    bool ClearDeadOwner(uint32_t key, uint32_t processId);

    // Identity: register 50 (-1 when unreadable), registers 54 and 55 (0
    // when unreadable), the model name of the device ID.
    uint32_t GetDeviceID();
    uint64_t GetSerialNumber();
    void GetModelName(std::string* text);

protected:
    // The registers of a channel.
    static uint32_t ChannelControlRegister(int channel);
    static uint32_t AudioControlRegister(int channel);
    static uint32_t TimecodeSelectorRegister(int channel);

private:
    bool SendRingfeed(uint32_t command, uint32_t channel);
    bool ReadFormatRegisters(int* standard, int* geometry, int* rate, int* bit15);
    int DetectInputFormat(uint32_t rate, uint32_t code, bool progressive);
    bool InTimingGroup() const;
};
