// A clean session record, device object and application object for each catalogue test, and the
// identification as far as the catalogues go: presets, choice, catalogue.
#pragma once

#include "cvl/app.h"
#include "cvl/catalogueengine.h"
#include "cvl/constants.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/probemodem.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace cvl::testing {

// Records messages; the quit throws, as the program's does.
class CatalogueCoreHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.append(text); }
    void quit(int code) override { throw QuitException(code); }
    QStringList messages;
};

struct Identified {
    ProbeModem::CatalogueChoice choice;
    std::optional<int> quit;  // the exit code when the catalogue ended the program
};

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalsAndUtils::resetToStartValues();
        resetApp();
        resetDevices();
        DialupNetwork::Make_Shortcuts();
        GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
        auto core = std::make_unique<CatalogueCoreHooks>();
        hooks = core.get();
        App().setHooks(std::move(core));
    }
    void TearDown() override
    {
        resetDevices();
        resetApp();
        GlobalsAndUtils::resetToStartValues();
    }

    // Presets, choice and catalogue for a device that says this about itself.
    Identified identify(const QString& brand, const QString& model, const QString& firmware = {}, bool irda = false)
    {
        using namespace GlobalsAndUtils;
        BRAND = brand;
        MODEL = model;
        FIRMWARE = firmware;
        IrDA = irda;
        Modem_found = 0;
        Identified out;
        ProbeModem::presetParameterSet();
        out.choice = ProbeModem::selectCatalogue(BRAND, MODEL, FIRMWARE, Port_Name);
        try {
            if (out.choice.kind == ProbeModem::CatalogueChoice::Kind::Catalogue)
                ProbeModem::runCatalogue(out.choice.operation);
        } catch (const QuitException& q) {
            out.quit = q.code;
        }
        return out;
    }

    CatalogueCoreHooks* hooks = nullptr;
};

}  // namespace cvl::testing
