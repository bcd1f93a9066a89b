// Stages 2 and 7 of the run: the vendor's files fetched into dwd, then the
// scripts, the installed files and the version records. A continued run does
// again only what its record does not give as concluded.
#include <QRegularExpression>

#include "common/caminhos.h"
#include "common/erro.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/atualizacao_etapas.h"
#include "run/atualizacao_interrompida.h"

namespace {

using Passo = TAndamentoAtualizacao::Passo;
using Estado = TAndamentoAtualizacao::Estado;

// "reports" and its dated copies in the base folder: the start after a
// deployment cut halfway tells the copy that deployment made by them.
QStringList pastasReports(TAtualizacao& a) {
    static const QRegularExpression kReports(u"^reports\\d*$"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList nomes;
    for (const auto& f : a.m.plataforma.files.find(paraStd(pastaBase() + u"\\reports*"_s))) {
        const QString nome = deStd(f.name);
        if ((f.attributes & plat::kAttrDirectory) && kReports.match(nome).hasMatch()) {
            nomes << nome;
        }
    }
    return nomes;
}

void registraJaFeito(TAtualizacao& a, const QString& texto) {
    a.atu.logAtualizacao(texto + u" (atualização interrompida)"_s, 1);
}

// The databases may already hold part of the update: the page names the
// backup made before it and the command that restores it, as the next start
// does. Logged as well: the stage leaves the reason to its caller.
DesfechoEtapa falhaNosScripts(TAtualizacao& a, const QString& erro) {
    const auto& andamento = a.atu.gAndamento;
    QStringList linhas{u"Falha na execução dos scripts da atualização."_s};
    linhas << linhasDeRestauracao(erro, andamento.backup());
    if (andamento.ativo() && andamento.passoInterrompidoSemRetomada().isEmpty()) {
        // No script was cut halfway: the next start may continue instead.
        linhas
            << u"Se preferir, corrija a causa da falha e abra o atualizador novamente: a atualização continuará do ponto em que parou."_s;
    }
    return exibeErrosAtualizacao(a, linhas, true);
}

}  // namespace

DesfechoEtapa baixaArquivos(TAtualizacao& a) {
    mostraLinhaExecutando(a, LinhaEtapa::Download);
    QString erro;
    if (!a.op.baixaArquivosAtualizacaoNortavo(erro)) return falhaAtualizacao(a, erro);
    mostraLinhaConcluida(a, LinhaEtapa::Download);
    return DesfechoEtapa::Continua;
}

DesfechoEtapa executaScripts(TAtualizacao& a) {
    auto& andamento = a.atu.gAndamento;
    mostraLinhaExecutando(a, LinhaEtapa::Script);
    if (andamento.passo(Passo::Scripts) == Estado::Concluido) {
        registraJaFeito(a, u"Os scripts já foram executados em todos os bancos de dados"_s);
    } else {
        andamento.marca(Passo::Scripts, Estado::Iniciado);
        QString erro;
        bool ok = false;
        try {
            ok = a.op.atualizaScriptsSQLNortavo(erro);
        } catch (const EErro& e) {
            erro = e.mensagem();  // the table optimisation or the picture conversion
        }
        if (!ok) return falhaNosScripts(a, erro);
        andamento.marca(Passo::Scripts, Estado::Concluido);
    }

    if (andamento.passo(Passo::Implantacao) == Estado::Concluido) {
        registraJaFeito(a, u"Os arquivos da atualização já foram instalados"_s);
    } else {
        andamento.iniciaImplantacao(pastasReports(a));
        a.op.copiaArquivosNortavo();
        andamento.marca(Passo::Implantacao, Estado::Concluido);
    }

    if (andamento.passo(Passo::RegistrosVersao) == Estado::Concluido) {
        registraJaFeito(
            a, u"As informações de versão já foram gravadas em todos os bancos de dados"_s);
    } else {
        andamento.marca(Passo::RegistrosVersao, Estado::Iniciado);
        a.op.atualizaTabVerNortavo();
        andamento.marca(Passo::RegistrosVersao, Estado::Concluido);
    }

    // Written every time: it also leaves the newest version current in cdsVer.
    andamento.marca(Passo::ConfigIni, Estado::Iniciado);
    a.op.setVersaoNortavoINI();
    andamento.marca(Passo::ConfigIni, Estado::Concluido);
    mostraLinhaConcluida(a, LinhaEtapa::Script);
    return DesfechoEtapa::Continua;
}
