#pragma once

class QCoreApplication;

// Qt's own texts (standard buttons, the text boxes' menus) in Brazilian
// Portuguese, from the translations installed with Qt or shipped beside the
// program in "translations". False when none was found; the program's own
// boxes name their buttons and stay Portuguese either way.
bool carregaTraducoesQt(QCoreApplication& aplicacao);
