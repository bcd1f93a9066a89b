#include "app/traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

bool carregaTraducoesQt(QCoreApplication& aplicacao) {
    const QLocale portugues(QLocale::Portuguese, QLocale::Brazil);
    const QStringList pastas{QCoreApplication::applicationDirPath() + u"/translations"_s,
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    auto* tradutor = new QTranslator(&aplicacao);
    for (const QString& pasta : pastas) {
        if (tradutor->load(portugues, u"qtbase"_s, u"_"_s, pasta)) {
            QCoreApplication::installTranslator(tradutor);
            return true;
        }
    }
    delete tradutor;
    return false;
}
