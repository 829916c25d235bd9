// Wave volume and mixer muting. While the sound mute is in force a session
// sets the wave mapper's output volume to 0 and switches on every mute control
// of every wave-output source line of every mixer device; afterwards the same
// two operations, called with what they returned, give the machine its sound
// back.
//
// Both operations go through `MixerApi`, a thin layer over the wave-out and
// mixer functions of the multimedia API, so that the visiting logic can be
// exercised against a mixer of any shape.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

class MixerApi {
public:
    virtual ~MixerApi() = default;

    // Whether the mixer's controls and the wave mapper's volume act on the
    // whole machine, as they did up to Windows XP. Since Vista they act on
    // the calling process's own audio session only (see
    // docs/sound-sessions.md). A stand-in mixer acts machine-wide.
    virtual bool ActsMachineWide() { return true; }

    virtual MMRESULT WaveOutGetDevCaps(UINT_PTR deviceId, WAVEOUTCAPSA* caps) = 0;
    virtual MMRESULT WaveOutGetVolume(HWAVEOUT waveOut, DWORD* volume) = 0;
    virtual MMRESULT WaveOutSetVolume(HWAVEOUT waveOut, DWORD volume) = 0;

    virtual UINT MixerGetNumDevs() = 0;
    virtual MMRESULT MixerGetDevCaps(UINT_PTR deviceId, MIXERCAPSA* caps) = 0;
    virtual MMRESULT MixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                               DWORD flags) = 0;
    virtual MMRESULT MixerClose(HMIXER mixer) = 0;
    virtual MMRESULT MixerGetLineInfo(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags) = 0;
    virtual MMRESULT MixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags) = 0;
    virtual MMRESULT MixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) = 0;
    virtual MMRESULT MixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) = 0;
};

// The system's multimedia API (winmm); defined apart from the rest
// (SystemMixer.cpp), so that a test build of the engine can link a mixer of
// its own in its place.
MixerApi& SystemMixerApi();

// Sets the wave mapper's output volume (low word left, high word right,
// 0..0xFFFF each) and returns the volume it replaced. Returns 0 and sets
// nothing when the wave mapper has no volume control or its volume cannot be
// read.
uint32_t SetWaveVolume(uint32_t volume, MixerApi& api = SystemMixerApi());

// Sets every wave-output source mute control: bit i of `mask` is the new state
// of the i-th control visited (1 = muted). Returns the previous states in the
// same order. Controls are visited by device, destination, source and the
// driver's control order, each control once per device. Only the first 32
// controls are visited; the ones past them are left as they are. A source
// line or control value that cannot be read is skipped and not counted.
uint32_t SetWaveMutes(uint32_t mask, MixerApi& api = SystemMixerApi());

// The states of the mute controls that SetWaveMutes would visit, one bit each
// in the same order, read without changing any of them.
uint32_t ReadWaveMutes(MixerApi& api = SystemMixerApi());

// The wave mapper's volume as saved at the start of a session, with whether it
// could be read at all: a volume that was never read is not written back.
struct SavedWaveVolume {
    uint32_t Volume = 0;
    bool Valid = false;
};

// The wave mapper's volume, read without changing it.
SavedWaveVolume ReadWaveVolume(MixerApi& api = SystemMixerApi());

// Like SetWaveVolume, but tells a volume of 0 from one that could not be read.
SavedWaveVolume SaveAndSetWaveVolume(uint32_t volume, MixerApi& api = SystemMixerApi());

// Puts back a volume saved by SaveAndSetWaveVolume; does nothing when it was
// not read.
void RestoreWaveVolume(const SavedWaveVolume& saved, MixerApi& api = SystemMixerApi());
