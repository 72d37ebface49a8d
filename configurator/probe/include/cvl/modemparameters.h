// The end of the identification: maker, model and firmware become the modem parameter set of the
// session record, the current device object and the main window.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace cvl {

class Fenster6;
class klPhone;

// What the identification reaches of the transmission-mode code and of the main window's
// editions. The defaults run the built model catalogues and do nothing else; the program puts in
// its own.
class ProbeNeighbours {
public:
    virtual ~ProbeNeighbours() = default;
    // Runs the catalogue of an operation name ("GetSiemensModem"); false, with nothing written,
    // when that catalogue is not built.
    virtual bool runCatalogue(const QString& operation);
    // Rebuilds the table of selectable transmission modes from ModemTyp and index_list.
    virtual void Config_Index_List() {}
    // Passes the parameter set through the in-memory XML document and back into the record.
    virtual void exportParameterDocument() {}
    // Shows the transfer-mode buttons of `window` whose bits are set in
    // (mask of `list` AND visibleAnd) OR visibleOr, and enables those of the enabled set.
    virtual void CreateSpeedButtons(const QString& /*list*/, Fenster6& /*window*/, std::int32_t /*visibleAnd*/,
                                    std::int32_t /*visibleOr*/, std::int32_t /*enabledAnd*/, std::int32_t /*enabledOr*/)
    {
    }
};

ProbeNeighbours& probeNeighbours();
// Replaces the neighbours; nullptr puts the defaults back.
void setProbeNeighbours(std::unique_ptr<ProbeNeighbours> neighbours);

namespace ProbeModem {

// Presets the parameter set, chooses a catalogue or a built-in row by maker, model, firmware and
// port name, runs it, and completes the set (completeModemParameters). Every error is caught here
// ("Exception in Modem parameters" to the debug sink) and what was written stays; the quit goes
// through.
void Make_ModemParameters();

// One of the built-in rows "A" to "E" for phones without a catalogue.
void applyOwnRow(const QString& row);

// After the dispatch: synchronises the record with Devices().mPhone, applies the serial settings
// and sets the main window's device, roaming, transfer-mode, operator and signal controls.
void completeModemParameters();

// The 29 values shared by the record and the device object, in either direction.
void storeParameterSet(klPhone& phone);
void restoreParameterSet(const klPhone& phone);

}  // namespace ProbeModem
}  // namespace cvl
