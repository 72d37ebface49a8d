/*
 * Checks one network service in its two forms: a local dictionary that is not saved yet, and an
 * entry in the preferences addressed by its id. The same getters and setters work on both. On a
 * local service they touch only the dictionary; after scPublish() or an assignment each setter
 * commits at once. activate() on a stored service instead works inside a session that the caller
 * opens and commits. Flags in each object record what that object changed, and restore() uses them
 * to undo it. The last test reads and writes the live store, which holds the running state.
 */
#include "fixture.h"

#include "QXNetCore/QXNetService.h"
#include "QXNetCore/QXPrefsSession.h"

#include "corvilo/error.h"

#include <QUuid>

using corvilo::QXException;

using QXNetServiceTest = NetCoreTest;

TEST_F(QXNetServiceTest, UnsavedServiceUsesOnlyItsLocalDictionary)
{
    QXNetService s(QXNetServiceInterfacePPP);
    EXPECT_EQ(s.getInternalPresentation(), 1);
    EXPECT_EQ(s.getFlags(), 0);
    // The id is generated at construction, before anything is saved, so publishing can use it as
    // it is.
    EXPECT_FALSE(QUuid::fromString(s.getUUID()).isNull());
    EXPECT_EQ(s.getInterfaceType(), QXNetServiceInterfacePPP);
    s.setDeviceName("ttyUSB2");
    s.setUserDefinedName("Operator");
    s.setConnectScriptPath("/var/lib/corvilo/connect.script");
    s.setDNSAddrs({"10.0.0.1", "10.0.0.2"});
    s.setAuthName("user");
    s.setPassword("pässword");
    EXPECT_EQ(s.getDeviceName(), "ttyUSB2");
    EXPECT_EQ(s.getUserDefinedName(), "Operator");
    EXPECT_EQ(s.getConnectScriptPath(), "/var/lib/corvilo/connect.script");
    EXPECT_EQ(s.getDNSAddrs(), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(s.getAuthName(), "user");
    // The password is held as UTF-8 bytes rather than as a string: "pässword" has 8 characters but
    // 9 bytes, since the ä takes two.
    EXPECT_EQ(s.getPassword(), QString("pässword").toUtf8());
    EXPECT_EQ(s.scGetPreferences().value("PPP").toMap().value("AuthPassword").typeId(), QMetaType::QByteArray);
    // No preferences were touched.
    EXPECT_FALSE(QFile::exists(corvilo::sysconfig::Preferences::defaultFile()));
    // A lock file would show that the preferences had been opened, even if nothing was written.
    EXPECT_FALSE(QFile::exists(corvilo::sysconfig::Preferences::defaultFile() + ".lock"));

    EXPECT_TRUE(s.deactivate());  // only marks the local dictionary
    EXPECT_FALSE(s.isActive());
    // The flags stay 0 because no stored service was changed, so a later restore() has nothing to
    // undo.
    EXPECT_EQ(s.getFlags(), 0);
    EXPECT_FALSE(QFile::exists(corvilo::sysconfig::Preferences::defaultFile()));
}

TEST_F(QXNetServiceTest, PppSettersActivateThePppSection)
{
    QXNetService s(QXNetServiceInterfacePPP);
    // This is a copy: edits to it reach the service only through scSetPreferences().
    QVariantMap d = s.scCopyPreferences();
    QVariantMap ppp = d.value("PPP").toMap();
    // The presence of the key marks the section as inactive. An inactive section hides its values
    // from the getters, although they are still in the dictionary.
    ppp.insert("__INACTIVE__", 1);
    ppp.insert("CommRemoteAddress", "*99***1#");
    d.insert("PPP", ppp);
    ASSERT_TRUE(s.scSetPreferences(d));
    EXPECT_FALSE(s.isSectionActive("PPP"));
    EXPECT_TRUE(s.getDialNumber().isNull());  // hidden while inactive

    // Writing the number also removes the inactive mark. Otherwise the new value would be stored
    // and still read back as null.
    s.setDialNumber("*99#");
    EXPECT_TRUE(s.isSectionActive("PPP"));
    EXPECT_FALSE(s.scGetPreferences().value("PPP").toMap().contains("__INACTIVE__"));
    EXPECT_EQ(s.getDialNumber(), "*99#");

    // One call writes two keys, the switch IdleReminder = 1 and the time IdleReminderTimer = 300.
    s.setIdleReminderTimer(300);
    const QVariantMap after = s.scGetPreferences().value("PPP").toMap();
    EXPECT_EQ(after.value("IdleReminder").toInt(), 1);
    EXPECT_EQ(after.value("IdleReminderTimer").toInt(), 300);
    EXPECT_EQ(s.getIdleReminderTimer(), 300);
}

TEST_F(QXNetServiceTest, TypesTemplatesAndAssignmentRules)
{
    // These two types have no template to start from, so the constructor throws instead of making
    // an empty service.
    for (auto t : {QXNetServiceInterfaceUnknown, QXNetServiceInterfaceFireWire})
        EXPECT_THROW(QXNetService{t}, QXException);

    QXNetService eth(QXNetServiceInterfaceEthernet);
    EXPECT_EQ(eth.getInterfaceType(), QXNetServiceInterfaceEthernet);
    eth.setIPAddress("192.168.1.5");
    eth.setSubnetMask("255.255.255.0");
    eth.setRouter("192.168.1.1");
    eth.setConfigMethod("Manual");
    // The setters take one address, but the section stores lists, so the getters return a list of
    // one.
    EXPECT_EQ(eth.getIPAddresses(), QStringList{"192.168.1.5"});
    EXPECT_EQ(eth.getSubnetMasks(), QStringList{"255.255.255.0"});
    EXPECT_EQ(eth.getRouter(), "192.168.1.1");
    EXPECT_EQ(eth.getConfigMethod(), "Manual");
    try {
        // A setter changes an existing section and does not create a missing one, so a PPP value
        // on an Ethernet service throws.
        eth.setDialNumber("*99#");  // the Ethernet template has no PPP section
        ADD_FAILURE();
    } catch (const QXException& e) {
        EXPECT_EQ(e.text(), "Error get section dictionary from the service source");
    }

    // Case is ignored, and text that is not recognised, or empty, gives 0 (unknown) instead of an
    // error.
    struct Row {
        const char* text;
        int type;
    } rows[] = {{"PPP", 3}, {"ppp", 3}, {"Ethernet", 1}, {"ETHERNET", 1}, {"FireWire", 2}, {"IEEE80211", 0}, {"", 0}};
    for (const Row& r : rows)
        EXPECT_EQ(QXNetService::convertInterfaceTypeString(r.text), r.type) << r.text;

    // A stored right-hand side is refused and leaves the target as it was.
    QXNetService target(QXNetServiceInterfacePPP);
    target.setDeviceName("ttyA");
    // Constructing from an id does not require that such a service is stored. The object counts as
    // stored all the same, which is why the assignment refuses it.
    QXNetService stored(QString("SOME-ID"));
    EXPECT_THROW(target = stored, QXException);
    EXPECT_EQ(target.getDeviceName(), "ttyA");
    EXPECT_EQ(target.getFlags(), 0);

    QXNetService source(QXNetServiceInterfacePPP);
    source.setDeviceName("ttyB");
    // Assignment from an unsaved service copies its dictionary and publishes the target in the
    // same step. The target keeps its own id, so the two never share an entry.
    target = source;
    EXPECT_EQ(target.getDeviceName(), "ttyB");
    EXPECT_EQ(target.getFlags(), QXNetService::kPublished);
    EXPECT_NE(target.getUUID(), source.getUUID());
}

TEST_F(QXNetServiceTest, PublishedServiceReadsAndWritesThePreferences)
{
    QXNetService s(QXNetServiceInterfacePPP);
    s.setDeviceName("ttyUSB0");
    s.setPassword("secret");
    // The hash depends on the dictionary's content and not on where it lives: it is the same after
    // publishing and changes once a value is written.
    const int unsavedHash = s.getHash();
    EXPECT_NE(unsavedHash, 0);
    s.scPublish();
    EXPECT_EQ(s.getInternalPresentation(), 2);
    EXPECT_EQ(s.getFlags(), QXNetService::kPublished);
    EXPECT_EQ(storedService(s.getUUID()).value("Interface").toMap().value("DeviceName"), "ttyUSB0");
    EXPECT_EQ(s.getHash(), unsavedHash);  // the same dictionary, now stored

    // Every stored write is committed at once, and the lock is released.
    s.setDialNumber("*99#");
    s.setAuthName("web");
    EXPECT_EQ(storedService(s.getUUID()).value("PPP").toMap().value("CommRemoteAddress"), "*99#");
    EXPECT_EQ(s.getAuthName(), "web");
    EXPECT_EQ(s.getPassword(), "secret");
    EXPECT_NE(s.getHash(), unsavedHash);
    EXPECT_TRUE(lockIsFree());

    // Another object over the same id sees the same service.
    QXNetService again(s.getUUID());
    EXPECT_EQ(again.getDeviceName(), "ttyUSB0");
    // The flags belong to the object and are not stored, so a second object over the same id
    // starts at 0 and would undo nothing.
    EXPECT_EQ(again.getFlags(), 0);
    EXPECT_TRUE(again.copySnapshot().contains("ttyUSB0"));
}

TEST_F(QXNetServiceTest, RestoreUndoesOnlyThisProcessesChangesOnce)
{
    writeServices({{"ACTIVE", modemService("ttyA")}, {"OFF", modemService("ttyB", true)}});

    QXNetService found(QString("ACTIVE"));
    EXPECT_TRUE(found.isActive());
    // With nothing to undo, restore() still reports success, so callers can call it
    // unconditionally.
    EXPECT_TRUE(found.restore());  // flags 0: nothing to undo
    EXPECT_TRUE(QXNetService(QString("ACTIVE")).isActive());

    QXNetService off(QString("OFF"));
    EXPECT_FALSE(off.isActive());
    // No session is open here, so the call returns false and leaves the service as it was.
    EXPECT_FALSE(off.activate());  // needs the caller's session
    {
        QXPrefsSession session(sc);
        ASSERT_TRUE(off.activate());
        // The commit has to come before the session ends, since activate() does not save by
        // itself.
        sc->commit();
    }
    EXPECT_EQ(off.getFlags(), QXNetService::kActivated);
    EXPECT_FALSE(storedService("OFF").contains("__INACTIVE__"));
    // No session is open at this point: restore() opens its own, puts the mark back and commits.
    // It then clears the flags, which makes a second call harmless.
    EXPECT_TRUE(off.restore());
    EXPECT_EQ(off.getFlags(), 0);
    EXPECT_TRUE(storedService("OFF").contains("__INACTIVE__"));

    {  // someone else switches it on again: a second restore leaves it alone
        QXPrefsSession session(sc);
        // The temporary object holds its own flags, so this activation is not recorded in "off",
        // and the restore below must not reverse it.
        ASSERT_TRUE(QXNetService(QString("OFF")).activate());
        sc->commit();
    }
    EXPECT_TRUE(off.restore());
    EXPECT_TRUE(off.isActive());

    QXNetService missing(QString("MISSING"));
    EXPECT_FALSE(missing.isActive());
    EXPECT_FALSE(missing.deactivate());
    try {
        missing.setDeviceName("x");
        ADD_FAILURE();
    } catch (const QXException& e) {
        EXPECT_EQ(e.text(), "Error set value for the network service");
    }
}

TEST_F(QXNetServiceTest, LiveStoreViews)
{
    writeServices({{"M", modemService("ttyA")}});
    QXNetService s(QString("M"));
    EXPECT_EQ(s.copyDeviceNameFromDynamicStore(), "ttyA");
    EXPECT_EQ(s.copyDescriptionFromDynamicStore(), "Stored modem");
    EXPECT_EQ(s.copyInterfaceSubTypeFromDynamicStore(), "PPPSerial");
    EXPECT_EQ(s.getInterfaceTypeFromDynamicStore(), QXNetServiceInterfacePPP);
    // The configured values come from the setup entries, but the interface name exists only in the
    // state entry, which the test adds next.
    EXPECT_TRUE(s.copyInterfaceNameFromDynamicStore().isNull());  // the link is not up
    EXPECT_FALSE(s.copyDNSAddrsFromDynamicStore());

    sc->liveStore().setValue("State:/Network/Service/M/PPP", QVariantMap{{"InterfaceName", "ppp0"}});
    EXPECT_EQ(s.copyInterfaceNameFromDynamicStore(), "ppp0");
    // The addresses go to the resolver together with the interface name, so the link has to be up
    // first. One call is expected, for ppp0 and service M.
    ASSERT_TRUE(s.setDNSAddrsInDynamicStore({"10.11.12.13"}));
    EXPECT_EQ(s.copyDNSAddrsFromDynamicStore(), QStringList{"10.11.12.13"});
    ASSERT_EQ(resolver->calls().size(), 1u);
    EXPECT_EQ(resolver->calls()[0].interfaceName, "ppp0");
    EXPECT_EQ(resolver->calls()[0].serviceId, "M");
    resolver->setFailing(true);
    EXPECT_FALSE(s.setDNSAddrsInDynamicStore({"10.0.0.9"}));  // the system refused: no success
    // The earlier addresses stay in the store after a refusal, so the store never shows servers
    // that the system did not accept.
    EXPECT_EQ(s.copyDNSAddrsFromDynamicStore(), QStringList{"10.11.12.13"});

    QXNetService unknown(QString("NONE"));
    EXPECT_TRUE(unknown.copyDescriptionFromDynamicStore().isNull());
    // For an id that is not in the live store the description is merely null, but the subtype
    // throws. An unsaved service gets null for the subtype as well.
    EXPECT_THROW(unknown.copyInterfaceSubTypeFromDynamicStore(), QXException);
    QXNetService unsaved(QXNetServiceInterfacePPP);
    EXPECT_TRUE(unsaved.copyInterfaceSubTypeFromDynamicStore().isNull());

    // Description falls back to the interface's names.
    QVariantMap nameless = modemService("ttyB");
    nameless.remove("UserDefinedName");
    QVariantMap iface = nameless.value("Interface").toMap();
    // With the user-defined name gone from the service, the Hardware value of its Interface
    // section becomes the description.
    iface.insert("Hardware", "Modem");
    nameless.insert("Interface", iface);
    writeServices({{"N", nameless}});
    EXPECT_EQ(QXNetService(QString("N")).copyDescriptionFromDynamicStore(), "Modem");
}
