#include "restore/comando_restauracao.h"

using namespace Qt::StringLiterals;

QString opcaoAtualizacaoIncompleta() {
    return u"/atualizacao-incompleta"_s;
}

QString opcaoOutraInstalacao() {
    return u"/outra-instalacao"_s;
}

TComandoRestauracao leComandoRestauracao(const QStringList& AArgumentos) {
    TComandoRestauracao c;
    qsizetype i = 1;
    while (i < AArgumentos.size() &&
           AArgumentos[i].compare(u"/restaurar"_s, Qt::CaseInsensitive) != 0) {
        ++i;
    }
    if (i == AArgumentos.size()) return c;
    c.pedida = true;
    QStringList nomes;
    for (++i; i < AArgumentos.size(); ++i) {
        const QString& palavra = AArgumentos[i];
        if (palavra.compare(opcaoAtualizacaoIncompleta(), Qt::CaseInsensitive) == 0) {
            c.aceitaAtualizacaoIncompleta = true;
        } else if (palavra.compare(opcaoOutraInstalacao(), Qt::CaseInsensitive) == 0) {
            c.aceitaOutraInstalacao = true;
        } else {
            // An unknown option is taken as a name, and a name with "/" is
            // refused as such: a mistyped option never restores anything.
            nomes << palavra;
        }
    }
    c.nome = nomes.value(0);
    c.valido = nomes.size() <= 1;
    return c;
}
