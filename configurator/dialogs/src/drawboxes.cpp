#include "cvl/drawboxes.h"

#include "cvl/modulutils.h"
#include "cvl/runtimewindow.h"

#include <QFileInfo>
#include <QImageReader>

namespace cvl {

void DrawBox::ShowBox()
{
    if (!myBox)
        return;
    myBox->setTop(iY);
    myBox->setLeft(iX);
    myBox->setWidth(iWidth);
    myBox->setHeight(iHeight);
    myBox->setText(text);
    myBox->Refresh();
}

std::optional<QImage> openPicture(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

DrawIcon::DrawIcon(const QString& path, RuntimeControl* canvas)
{
    const std::optional<QString> item = ModulUtils::qxGetFolderItem(path);
    if (!item)
        return;
    mypicture = openPicture(*item);
    mycavas = canvas;
}

void DrawIcon::scaleframe()
{
    if (!mycavas || !mypicture)
        return;
    mycavas->setWidth(mypicture->width());
    mycavas->setHeight(mypicture->height());
}

void DrawIcon::cutimage()
{
    if (!mycavas)
        return;
    mycavas->setWidth(cut_width);
    mycavas->setHeight(cut_heigth);
}

void DrawIcon::ShowIcon()
{
    if (AutoScaleFrame)
        scaleframe();
    if (AutoscaleImage)
        scaleImage();
    if (cut)
        cutimage();
    if (mycavas && mypicture) {
        mycavas->setBackdrop(*mypicture);
        mycavas->Refresh();
    }
}

}  // namespace cvl
