// A paint box: a bare child area whose owner draws it, here always by copying
// an off-screen bitmap it keeps, so that the area never flickers.
#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

namespace componentes {

class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

    std::function<void(QPainter&)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (OnPaint) {
            OnPaint(painter);
        }
    }
};

}  // namespace componentes
