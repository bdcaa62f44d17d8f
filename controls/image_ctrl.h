// CKQBild shows one picture named by the server or the program (a file of the work folder tree, a
// picture of the resources folder or a built-in icon; LoadBitmapByName in gui_helpers.h). The picture
// keeps its proportions, is centred and only ever scaled down; its height follows the width it gets.
// CKQIcon is its fixed 32 x 32 variant for buttons and box titles. Main thread only.
#pragma once

#include "controls/ctrl_base.h"
#include "controls/gui_helpers.h"

#include <QImage>

#include <memory>

class CKQBild : public CKQCtrl_Base, public IKQCtrl_Bild
{
    Q_OBJECT

public:
    explicit CKQBild(QWidget *AOwner = nullptr);
    ~CKQBild() override;

    // IKQCtrl_Bild: Bild (name or path) and Transparent.
    CKQCtrl_Bild_Props *KQ_Bild() const override { return FKQBild.get(); }
    void KQ_SetBild(const CKQCtrl_Bild_Props *bild) override; // copies with Assign
    void KQ_Bild_ApplyChanges() override;

    // Fixed height of 16 instead of the picture's proportional height.
    void SetSingleLine(bool v) { FSingleLine = v; }
    bool SingleLine() const { return FSingleLine; }
    // Smooth scaling on or off.
    void SetInterpolation(bool on);
    bool Interpolation() const { return m_interpolation; }

    // The loaded picture and whether it is shown (Bild not empty). While a large picture is decoded
    // off the main thread, Bitmap() is null, DecodePending() is true and ImageSize() already holds its
    // size.
    const QImage &Bitmap() const { return m_bitmap; }
    QSize ImageSize() const { return m_imageSize; }
    bool DecodePending() const { return m_pending; }
    bool ImageVisible() const { return m_imageVisible; }
    // The rectangle the picture is drawn into (centred, never enlarged).
    QRectF ImageRect() const;

    qreal KQ_DoResize() override;
    // Skips a pass that would change nothing (KX_ApplyUnchanged).
    void KQ_ApplyChanges() override;

protected:
    void paintEvent(QPaintEvent *event) override;

    bool FSingleLine = false;
    std::unique_ptr<CKQCtrl_Bild_Props> FKQBild;

private:
    RKXApplyStamp m_applyStamp;
    QImage m_bitmap;
    QSize m_imageSize;
    quint64 m_loadGeneration = 0;
    bool m_pending = false;
    bool m_imageVisible = false;
    bool m_interpolation = true;
};

class CKQIcon : public CKQBild
{
    Q_OBJECT

public:
    explicit CKQIcon(QWidget *AOwner = nullptr);
    // Always laid out 32 wide with a height limit of 32.
    void KQ_PreResize() override;
};
