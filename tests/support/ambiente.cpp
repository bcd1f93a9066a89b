#include "ambiente.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/caminhos.h"

Ambiente::Ambiente(const Opcoes& opcoes) {
    raiz_ = opcoes.raizExistente.isEmpty() ? pasta.path() : opcoes.raizExistente;
    if (opcoes.raizExistente.isEmpty()) {
        QDir(raiz_).mkpath(QStringLiteral("drive_c/Nortavo"));
        QFile fatos(raiz_ + QStringLiteral("/machine.ini"));
        if (fatos.open(QIODevice::WriteOnly)) fatos.write(opcoes.fatos.toUtf8());
    }
    maquina = plat::Machine::open(paraStd(raiz_));
    servicosDaMaquina = std::make_unique<plat::MachineServices>(maquina);
    plat::Services& servicos = opcoes.servicosReais
                                   ? static_cast<plat::Services&>(*servicosDaMaquina)
                                   : static_cast<plat::Services&>(servicosFalsos);
    plat::Clock& clock = opcoes.relogioReal ? static_cast<plat::Clock&>(relogioReal)
                                            : static_cast<plat::Clock&>(relogio);
    plat::Processes& processosUsados = opcoes.processosReais
                                           ? static_cast<plat::Processes&>(processosDoHost)
                                           : static_cast<plat::Processes&>(processos);
    plataforma = std::make_unique<plat::Platform>(maquina, clock, servicos, processosUsados);
    modulos = std::make_unique<TModulos>(
        *plataforma, opcoes.janela ? *opcoes.janela : static_cast<IJanela&>(janela),
        opcoes.caminhoPrograma);
    modulos->criaModulos();
}

Ambiente::~Ambiente() {
    modulos.reset();
}

QString Ambiente::host(const QString& caminhoWindows) const {
    return caminhoHost(maquina, caminhoWindows);
}

void Ambiente::escreve(const QString& caminhoWindows, const QByteArray& conteudo) const {
    const QString h = host(caminhoWindows);
    QDir().mkpath(QFileInfo(h).path());
    QFile f(h);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(conteudo);
}

QByteArray Ambiente::le(const QString& caminhoWindows) const {
    QFile f(host(caminhoWindows));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Ambiente::existe(const QString& caminhoWindows) const {
    return QFileInfo::exists(host(caminhoWindows));
}
