// The distributor branding: the enciphered name=value file "QXTLVDistributor.res" in the
// configurator's folder, applied once to the main window (title, logos, About and Support tabs),
// the application icon and the order of the operator list.
#pragma once

#include "cvl/preferences.h"

#include <QStringList>

namespace cvl {

// The key of the distributors' files: CVL_BRANDING_KEY, else "key=" of the file "branding" in
// the user's configuration folder (read only when no one but its owner can read it), else the
// build's key.
QString brandingKey();

class DistributorStorage : public Preferences {
public:
    // The file in GlobalsAndUtils::Ordner_Specific, enciphered with the branding key; reads nothing.
    DistributorStorage();

    // Reads the file when it exists; errors reach the caller.
    void readDistributorInfos();
    // Applies the entries; an error skips the remaining steps (the operator list is then not
    // stored back) and never escapes.
    void showDistributorInfos();
    // The distributor message (text 383, the name, the link; "^" breaks lines); false without a name.
    bool showMessagebox();
    bool _Untitled_Action() { return false; }

    // The network-selection model's operator list; none: an empty one.
    QStringList* netArray = nullptr;
    // The application's long version text.
    QString longVersion;

private:
    void applyAll(QStringList& operators);
};

// The fixed texts of the build: the maker's credit line and the maker's web address.
extern const QString kMakerCreditLine;
extern const QString kMakerWebAddress;

// The branding's readings of a value.
namespace Distri {
// A decimal number from the start of the text (0 when there is none).
double number(const QString& value);
// On only for "true", ignoring case.
bool flag(const QString& value);
// On for any number but 0.
bool switchOn(const QString& value);
// "<p>" becomes CR; then the ";"-field of the language number (from 1), or the whole text when
// that field is empty or missing.
QString prepare(const QString& text, int language);
}  // namespace Distri

}  // namespace cvl
