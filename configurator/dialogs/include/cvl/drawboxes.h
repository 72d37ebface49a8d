// Run-time placement of existing controls: DrawBox puts a text into a static text and places and
// sizes it; DrawIcon shows a picture as a canvas's backdrop, sizing the canvas to the picture or
// cutting it to a given size. Neither creates, hides or removes a control, nor raises an error.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace cvl {

class Control;
class RuntimeControl;

class DrawBox {
public:
    DrawBox(const QString& text, Control* box) : text(text), myBox(box) {}
    // Top, Left, Width, Height, then the text; one redraw at the end.
    void ShowBox();

    QString text;
    Control* myBox = nullptr;
    int iX = 0;
    int iY = 0;
    int iWidth = 0;
    int iHeight = 0;
};

class DrawIcon {
public:
    // The picture of the file at `path` (none when the file is missing or no picture) on the
    // canvas; a path that does not resolve sets neither.
    DrawIcon(const QString& path, RuntimeControl* canvas);
    DrawIcon(const QImage& picture, RuntimeControl* canvas) : mypicture(picture), mycavas(canvas) {}

    // The canvas takes the picture's size (with both present).
    void scaleframe();
    // Leaves picture and canvas as they are.
    void scaleImage() {}
    // The canvas takes the cut size (a picture is not needed).
    void cutimage();
    // Frame scaling, image scaling and cut as switched on, then the backdrop and a redraw.
    void ShowIcon();
    static bool int2bool(int value) { return value != 0; }

    bool AutoscaleImage = false;
    bool cut = false;
    int cut_width = 0;
    int cut_heigth = 0;
    bool AutoScaleFrame = false;
    std::optional<QImage> mypicture;
    RuntimeControl* mycavas = nullptr;
};

// Opens a picture file; none when it is missing or not a readable picture.
std::optional<QImage> openPicture(const QString& path);

}  // namespace cvl
