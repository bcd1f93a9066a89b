#include "app/frm_atualizador_background.h"

#include <QFont>

TfrmAtualizadorBackground::TfrmAtualizadorBackground(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmAtualizadorBackground"));
    setFixedSize(239, 149);
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setPixelSize(11);
    setFont(fonte);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, Qt::gray);
    setPalette(paleta);
}
