// The loaded kernel modules, in the order the kernel lists them: name, version, file, state and
// whether the modules they depend on are loaded.
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

struct QXKext {
    QString name;
    QString version;        // "version" of the module's info (empty when it has none)
    QString srcVersion;     // "srcversion"
    QString description;    // "description"
    QString path;           // the module file (empty for built-in modules)
    QDateTime lastModified; // of the module file (invalid without one)
    bool valid = false;     // the module file was found and read
    bool active = false;    // initstate "live"
    bool dependenciesSatisfied = true;
};

class QXKextCollector {
public:
    // The loaded modules of the running kernel (libkmod over /proc/modules); empty when they
    // cannot be read.
    static std::unique_ptr<QXKextCollector> createDefaultCollector();
    // A collector over given modules (tests).
    explicit QXKextCollector(std::vector<QXKext> kexts) : m_kexts(std::move(kexts)) {}

    bool hasNext() const { return m_next < m_kexts.size(); }
    const QXKext& next() { return m_kexts[m_next++]; }
    std::size_t count() const { return m_kexts.size(); }

private:
    std::vector<QXKext> m_kexts;
    std::size_t m_next = 0;
};
