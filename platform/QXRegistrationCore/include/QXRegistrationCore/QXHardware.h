// Machine facts of this computer: operating system, model, processor, memory and the startup
// disk. Files are read through corvilo::paths::system(), so a test can give a root of its own.
#pragma once

#include <QString>

#include <cstdint>

class QXHardware {
public:
    QXHardware();

    // PRETTY_NAME of /etc/os-release, else "<sysname> <release>" of uname.
    QString osVersion() const { return m_osVersion; }
    // VERSION_ID of /etc/os-release (empty without one).
    QString osVersionId() const { return m_osVersionId; }
    // Vendor and product name of /sys/class/dmi/id; "Unknown" when neither is there.
    QString machineModel() const { return m_model; }
    // The first "model name" (or "Processor"/"cpu model") of /proc/cpuinfo, else uname's machine.
    QString cpuType() const { return m_cpuType; }
    int cpuCount() const { return m_cpuCount; }
    // Hertz: cpufreq's cpuinfo_max_freq of cpu0, else "cpu MHz" of /proc/cpuinfo; 0 when unknown.
    double cpuSpeed() const { return m_cpuSpeed; }
    // Total memory in bytes.
    std::uint64_t memorySize() const { return m_memory; }
    // The label of the file system mounted on "/" (else its device name).
    QString startupVolumeName() const { return m_startupVolume; }

private:
    QString m_osVersion;
    QString m_osVersionId;
    QString m_model;
    QString m_cpuType;
    int m_cpuCount = 0;
    double m_cpuSpeed = 0;
    std::uint64_t m_memory = 0;
    QString m_startupVolume;
};
