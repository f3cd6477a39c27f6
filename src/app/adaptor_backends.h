#pragma once
// The adaptors the window may use: the system's, and virtual ones named with --adaptor unix:PATH.

#include <QStringList>
#include <memory>

#include "link/clock.h"
#include "link/hid_backend.h"

namespace velmora {

// The system's adaptors, plus one virtual adaptor for each name that is a socket ("unix:PATH").
// clock delivers the virtual adaptors' reports; it must outlive the backend.
std::unique_ptr<HidBackend> WindowAdaptorBackend(std::unique_ptr<HidBackend> system,
                                                 const QStringList& adaptorNames, Clock& clock);

}  // namespace velmora
