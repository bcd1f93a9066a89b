#pragma once

// Every entry of an archive as libzip reads it, CRC checked on the way, for
// the archive tests that check our archives with another reader.
#include <zip.h>

#include <QByteArray>
#include <QMap>
#include <QString>

// "<falha>" for an entry that libzip cannot read whole, or that gives more
// than its size; `metodos`, when given, gets each entry's method.
inline QMap<QString, QByteArray> lidoPeloLibzip(const QString& arquivo,
                                                QMap<QString, int>* metodos = nullptr) {
    QMap<QString, QByteArray> saida;
    int erro = 0;
    zip_t* z = zip_open(arquivo.toLocal8Bit().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &erro);
    if (!z) return saida;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        QByteArray dados(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        const zip_int64_t n = f ? zip_fread(f, dados.data(), st.size) : -1;
        char resto;
        const bool certo =
            f && n == static_cast<zip_int64_t>(st.size) && zip_fread(f, &resto, 1) == 0;
        if (f) zip_fclose(f);
        saida.insert(QString::fromUtf8(st.name), certo ? dados : QByteArray("<falha>"));
        if (metodos) metodos->insert(QString::fromUtf8(st.name), st.comp_method);
    }
    zip_discard(z);
    return saida;
}
