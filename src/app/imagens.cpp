#include "app/imagens.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

QPixmap imagemLogo(const QSize& tamanho) {
    QPixmap p(tamanho);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const int lado = std::min(tamanho.width(), tamanho.height());
    const QRectF quadro((tamanho.width() - lado) / 2.0, (tamanho.height() - lado) / 2.0, lado,
                        lado);
    g.setBrush(QColor(0x1f, 0x5f, 0xa8));
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(quadro, 12, 12);
    QFont f(u"Segoe UI"_s);
    f.setPixelSize(lado * 2 / 3);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(quadro, Qt::AlignCenter, u"N"_s);
    return p;
}

QPixmap imagemAviso(int lado) {
    QPixmap p(lado, lado);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangulo;
    triangulo.moveTo(lado / 2.0, 1);
    triangulo.lineTo(lado - 1, lado - 1);
    triangulo.lineTo(1, lado - 1);
    triangulo.closeSubpath();
    g.fillPath(triangulo, QColor(0xe8, 0xa3, 0x17));
    QFont f(u"Segoe UI"_s);
    f.setPixelSize(lado * 2 / 3);
    f.setBold(true);
    g.setFont(f);
    g.setPen(Qt::black);
    g.drawText(QRect(0, lado / 5, lado, lado * 4 / 5), Qt::AlignCenter, u"!"_s);
    return p;
}

QPixmap imagemEtapa(int indice) {
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    if (indice == 0) {
        g.setBrush(QColor(0x2e, 0x9d, 0x4f));
        g.setPen(Qt::NoPen);
        g.drawEllipse(1, 1, 22, 22);
        g.setPen(QPen(Qt::white, 3));
        g.drawPolyline(QPolygon({QPoint(6, 12), QPoint(10, 17), QPoint(18, 7)}));
    } else {
        g.setPen(QPen(QColor(0x1f, 0x5f, 0xa8), 3));
        g.drawArc(3, 3, 18, 18, 90 * 16, 270 * 16);
        g.setBrush(QColor(0x1f, 0x5f, 0xa8));
        g.drawPolygon(QPolygon({QPoint(12, 0), QPoint(17, 4), QPoint(12, 8)}));
    }
    return p;
}
