#pragma once
// An SDR as a live input for the receiver: SoapySDR's receive stream at the IQ rate, tuned to the
// channel, demodulated (iq/Demodulator.h: the carrier found within 50 kHz) to the tone signal. The
// name is "soapy:ARGS[|frequency=HZ][|gain=DB][|iq-rate=R][|modulation=am|fm][|if=HZ]" as for the
// transmitter (SoapyTransmitSettings.h); without an IQ rate it listens at 1024000, rtl_sdr's own.

#include <memory>
#include <optional>
#include <string>

#include "AudioIO/CaptureSource.h"

namespace tonkarel::audio {

// The source, or nothing with the reason in `problem`. A "carrier=HZ" setting says where the carrier
// lies from the tuned centre; without it the carrier is looked for.
std::unique_ptr<TCaptureSource> OpenSoapyCapture(const std::string& name, std::string& problem);

}  // namespace tonkarel::audio
