#include "testsupport/testbed.h"

#include <umockdev.h>

namespace testsupport {

Testbed::Testbed() : m_tb(umockdev_testbed_new()) {}

Testbed::~Testbed() { g_object_unref(m_tb); }

QString Testbed::root() const
{
    gchar* dir = umockdev_testbed_get_root_dir(m_tb);
    const QString out = QString::fromUtf8(dir);
    g_free(dir);
    return out;
}

QString Testbed::addUsb(const QString& location, const char* vid, const char* pid, const char* product,
                        const char* manufacturer)
{
    return add("usb", location, {},
               {"idVendor", vid, "idProduct", pid, "product", product, "manufacturer", manufacturer, "busnum", "1",
                "devnum", "4"},
               {"DEVTYPE", "usb_device", "PRODUCT", "1/1/0"});
}

QString Testbed::interface(const QString& usb, int number)
{
    const QString name = QStringLiteral("%1:1.%2").arg(usb.section('/', -1)).arg(number);
    const QString path = usb + '/' + name;
    if (!m_interfaces.contains(path)) {
        const QByteArray hex = QByteArray::number(number, 16).rightJustified(2, '0');
        add("usb", name, usb, {"bInterfaceNumber", hex.constData()}, {"DEVTYPE", "usb_interface"});
        m_interfaces.insert(path);
    }
    return path;
}

QString Testbed::addTty(const QString& usb, int itf, const QString& name)
{
    const QByteArray node = ("/dev/" + name).toUtf8();
    return add("tty", name, interface(usb, itf), {"dev", "188:0"}, {"DEVNAME", node.constData()});
}

QString Testbed::addNet(const QString& usb, int itf, const QString& name)
{
    const QByteArray n = name.toUtf8();
    return add("net", name, interface(usb, itf), {"address", "00:a0:c6:00:00:01"}, {"INTERFACE", n.constData()});
}

QString Testbed::addCdrom(const QString& usb, int itf, const QString& name)
{
    const QByteArray node = ("/dev/" + name).toUtf8();
    return add("block", name, interface(usb, itf), {"dev", "11:0"},
               {"DEVTYPE", "disk", "ID_CDROM", "1", "DEVNAME", node.constData()});
}

QString Testbed::add(const char* subsystem, const QString& name, const QString& parent,
                     const std::vector<const char*>& attrs, const std::vector<const char*>& props)
{
    std::vector<const char*> a = attrs, p = props;
    a.push_back(nullptr);
    p.push_back(nullptr);
    const QByteArray n = name.toUtf8(), par = parent.toUtf8();
    gchar* path = umockdev_testbed_add_devicev(m_tb, subsystem, n.constData(), parent.isEmpty() ? nullptr : par.constData(),
                                               const_cast<gchar**>(a.data()), const_cast<gchar**>(p.data()));
    const QString out = QString::fromUtf8(path);
    g_free(path);
    if (!out.isEmpty())
        m_added << out;
    return out;
}

void Testbed::unplug(const QString& syspath)
{
    const QByteArray p = syspath.toUtf8();
    umockdev_testbed_uevent(m_tb, p.constData(), "remove");
    for (auto it = m_added.rbegin(); it != m_added.rend(); ++it) {
        if (it->startsWith(syspath + '/')) {
            const QByteArray child = it->toUtf8();
            umockdev_testbed_remove_device(m_tb, child.constData());
        }
    }
    umockdev_testbed_remove_device(m_tb, p.constData());
    const QString prefix = syspath + '/';
    m_added.removeIf([&](const QString& s) { return s == syspath || s.startsWith(prefix); });
    m_interfaces.removeIf([&](const QString& s) { return s.startsWith(prefix); });
}

}  // namespace testsupport
