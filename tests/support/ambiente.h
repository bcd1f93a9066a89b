#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "common/modulos.h"
#include "janela_gravadora.h"
#include "relogio_falso.h"
#include "servicos_falsos.h"

// A machine in a temporary folder with the suite's base folder, and the
// program's modules built over it as the program entry builds them, with a
// fake clock, scripted services and processes and a recording window.
// `servicosReais` uses the machine's own services instead.
class Ambiente {
public:
    struct Opcoes {
        QString fatos =
            QStringLiteral("[system]\ncomputer_name=SERVIDOR\nlocale=pt_BR\nansi_codepage=1252\n");
        QString caminhoPrograma = QStringLiteral("C:\\Nortavo\\Atualizador.exe");
        QString raizExistente;  // an existing machine instead of a new one
        bool servicosReais = false;
        bool relogioReal = false;
        bool processosReais = false;  // the host's processes instead of the scripted list
        IJanela* janela = nullptr;    // a real window instead of the recorder
    };

    Ambiente() : Ambiente(Opcoes{}) {}
    explicit Ambiente(const Opcoes& opcoes);
    ~Ambiente();

    QString raiz() const { return raiz_; }
    // Host path of a Windows path of the machine.
    QString host(const QString& caminhoWindows) const;
    void escreve(const QString& caminhoWindows, const QByteArray& conteudo) const;
    QByteArray le(const QString& caminhoWindows) const;
    bool existe(const QString& caminhoWindows) const;

    QTemporaryDir pasta;
    plat::Machine maquina;
    RelogioFalso relogio;
    plat::SystemClock relogioReal;
    ServicosFalsos servicosFalsos;
    std::unique_ptr<plat::MachineServices> servicosDaMaquina;
    ProcessosFalsos processos;
    plat::HostProcesses processosDoHost;
    std::unique_ptr<plat::Platform> plataforma;
    JanelaGravadora janela;
    std::unique_ptr<TModulos> modulos;

private:
    QString raiz_;
};
