// The identification's choice of a model catalogue and the catalogues it calls. A catalogue turns
// the maker, model and firmware texts of the session record into the parameter set that drives
// the device; it writes the record and Devices().mPhone.
#pragma once

#include <QString>

namespace cvl::ProbeModem {

struct CatalogueChoice {
    enum class Kind {
        None,       // no catalogue runs; Modem_found stays as it is
        Catalogue,  // `operation` names the catalogue, such as "GetSiemensModem"
        OwnRow,     // one of the identification step's own rows, `ownRow` "A" to "E"
    };
    Kind kind = Kind::None;
    QString operation;
    QString ownRow;
    bool operator==(const CatalogueChoice&) const = default;
};

// The catalogue for a device: maker, model and firmware texts and the name of the port in use.
// Every test ignores letter case.
CatalogueChoice selectCatalogue(const QString& brand, const QString& model, const QString& firmware, const QString& portName);

// What the identification sets before it chooses: two fresh quality-of-service profiles, ModemTyp
// 0, Force_OPS_Num false, CPIN, CSQ and COPS true, and the maker "TR605" as "HALVIK".
void presetParameterSet();

// Runs the catalogue of an operation name; false (nothing written) when it is not built.
bool runCatalogue(const QString& operation);

void GetSiemensModem();
void GetHalvikModem();
void GetNokiaModem();
void GetMotorolaModem();
void GetSamsungModem();
void GetPhilipsModem();
void GetPanasonicModem();
void GetLGModem();
void GetNECModem();
void GetSENDoModem();
void GetTelitModem();

// Text 402 in a modal box, then the quit with exit code 0; never returns.
[[noreturn]] void showmsgBoxUnkownModemFoundAndQuit();

}  // namespace cvl::ProbeModem
