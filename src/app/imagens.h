#pragma once

#include <QPixmap>

// Pictures of the main window, drawn by the program: the product logo, the
// warning icon of the validation panels and the stage images of imgAtuStatus
// (0 stage done, 5 stage running).
QPixmap imagemLogo(const QSize& tamanho);
QPixmap imagemAviso(int lado);
QPixmap imagemEtapa(int indice);
