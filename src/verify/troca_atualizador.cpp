#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/janela.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "run/assinatura_manifesto.h"
#include "transfer/leitor_xml.h"

namespace {

// What atualizador.xml publishes: the version, the first child Versao of the
// document element (a manifest without it cannot be read); from the signing
// tool, the publication number, the expiry and Renovix.zip's size and SHA-256.
struct TPublicado {
    struct Arquivo {
        QString pasta, nome, tamanho, sha256;
    };
    QString versao, publicacao, validade;
    std::vector<Arquivo> arquivos;  // Renovix.zip first when listed
};

// The file is tiny; anything far larger or deeper is not the vendor's manifest.
TPublicado versaoPublicada(const QString& caminho, IJanela& janela, QString& erro) {
    constexpr TLeitorXml::Limites kLimites{1024 * 1024, 32};
    TLeitorXml leitor(caminho, u"atualizador.xml"_s, kLimites,
                      [&janela] { janela.processaMensagens(); });
    TPublicado p;
    bool achou = false;
    bool arquivo = false;
    if (leitor.abre()) {
        while (leitor.proximoFilho(1)) {
            const QString nome = leitor.nome();
            const bool primeira = !achou && nome == u"Versao"_s;
            QHash<QString, QString> campos;
            const QString texto =
                leitor.leElemento({u"Nome"_s, u"Pasta"_s, u"Tamanho"_s, u"SHA256"_s}, &campos);
            if (primeira) p.versao = texto;
            achou = achou || primeira;
            if (nome == u"Publicacao"_s && p.publicacao.isEmpty()) p.publicacao = texto;
            if (nome == u"Validade"_s && p.validade.isEmpty()) p.validade = texto;
            if (nome == u"Arquivo"_s) {
                const QString pasta = campos.value(u"Pasta"_s, u"upd"_s);
                const QString arq = campos.value(u"Nome"_s);
                const bool renovix = pasta == u"upd"_s && arq == u"Renovix.zip"_s;
                if (renovix && arquivo) continue;
                arquivo = arquivo || renovix;
                const TPublicado::Arquivo a{pasta, arq, campos.value(u"Tamanho"_s),
                                            campos.value(u"SHA256"_s)};
                p.arquivos.insert(renovix ? p.arquivos.begin() : p.arquivos.end(), a);
            }
        }
        leitor.leAteOFim();
    }
    switch (leitor.falha()) {
        case TLeitorXml::Falha::Nenhuma:
            break;
        case TLeitorXml::Falha::Abertura:
            erro = u"Não foi possível abrir o arquivo \"%1\"."_s.arg(caminho);
            return {};
        case TLeitorXml::Falha::XmlInvalido:
            erro = u"XML inválido na linha %1, coluna %2: %3"_s.arg(leitor.linha())
                       .arg(leitor.coluna())
                       .arg(leitor.mensagem());
            return {};
        case TLeitorXml::Falha::Limite:
            erro = leitor.mensagem();
            return {};
    }
    if (!achou) {
        erro = u"O elemento \"Versao\" não foi encontrado."_s;
        return {};
    }
    return p;
}

}  // namespace

TdmAtualizador::Desfecho TdmAtualizador::verificaVersaoAtualizador() {
    const QString base = pastaBase();
    const QString falhaLeitura =
        u"Falha na leitura do arquivo \"atualizador.xml\", não será possível prosseguir com a atualização.\r\n\r\n"_s;
    QString erro;
    if (!baixarArquivo(u"atualizador.xml"_s, erro, 0)) {
        exibeFalha(
            {u"Falha no download do arquivo \"atualizador.xml\", não será possível prosseguir com a atualização.\r\n\r\n"_s,
             erro});
        return Desfecho::Encerrada;
    }
    configuraBarraProgresso(1);
    setLabelSituacao(u"Verificando: Versão do atualizador"_s);
    atualizaBarraProgresso(0);
    const QString falhaVerificacao =
        u"Falha na verificação do arquivo \"atualizador.xml\", não será possível prosseguir com a atualização.\r\n\r\n"_s;
    TConferenciaManifesto conferencia(m_, *this, u"atualizador.xml"_s);
    if (!conferencia.confereAssinatura(erro)) {
        exibeFalha({falhaVerificacao, erro});
        return Desfecho::Encerrada;
    }
    const QString manifesto = base + u"\\dwd\\atualizador.xml"_s;
    logAtualizacao(u"Iniciando a leitura do arquivo \"%1\"."_s.arg(manifesto), 1);
    const TPublicado publicado = versaoPublicada(caminhoHost(m_.plataforma.machine, manifesto),
                                                 m_.frmPrincAtualizacao, erro);
    if (!erro.isEmpty()) {
        exibeFalha({falhaLeitura, erro});
        return Desfecho::Encerrada;
    }
    if (!conferencia.confereEmissao(publicado.publicacao, publicado.validade, erro)) {
        exibeFalha({falhaVerificacao, erro});
        return Desfecho::Encerrada;
    }
    // What the rest of the verification and the run download outside the
    // update manifest is checked against what this manifest lists.
    gPacotesPublicados.clear();
    gPacotesAssinados = conferencia.assinado();
    std::optional<TArquivoEsperado> esperado;
    for (const auto& arq : publicado.arquivos) {
        std::optional<TArquivoEsperado> e;
        if (!nomeDeArquivoSimples(arq.nome) ||
            (arq.pasta != u"upd"_s && arq.pasta != u"nortdownloads"_s)) {
            continue;
        }
        if (!conferencia.esperado(arq.nome, arq.tamanho, arq.sha256, e, erro)) {
            gPacotesPublicados.clear();
            exibeFalha({falhaVerificacao, erro});
            return Desfecho::Encerrada;
        }
        if (!e) continue;
        if (arq.pasta == u"upd"_s && arq.nome == u"Renovix.zip"_s) {
            esperado = e;
        } else {
            gPacotesPublicados.insert(
                arq.pasta + u'/' + arq.nome,
                QString::number(e->tamanho) + u' ' + QString::fromLatin1(e->sha256.toHex()));
        }
    }
    logAtualizacao(u"Verificando se existe uma nova versão do atualizador."_s, 1);
    if (publicado.versao == m_.dmUtils->getAppVersionStr()) return Desfecho::Continua;

    if (conferencia.assinado() && !esperado) {
        erro =
            u"O arquivo \"Renovix.zip\" não tem o SHA-256 em \"atualizador.xml\", assinado pelo fornecedor; nada será baixado."_s;
        logAtualizacao(erro, 1);
        exibeFalha({falhaVerificacao, erro});
        return Desfecho::Encerrada;
    }
    // Checked as it arrives: nothing is renamed for an archive that is not
    // the published one.
    if (!baixarArquivo(u"Renovix.zip"_s, erro, 0, esperado ? &*esperado : nullptr)) {
        exibeFalha(
            {u"Falha no download do arquivo \"Renovix.zip\", não será possível prosseguir com a atualização.\r\n\r\n"_s,
             erro});
        return Desfecho::Encerrada;
    }
    auto& arquivos = m_.plataforma.files;
    struct Troca {
        const char16_t *de, *para, *tipo, *artigo, *depois;
    };
    const Troca trocas[] = {
        {u"Atualizador.exe", u"Atualizador_deletar.exe", u"o executável",
         u"Falha ao renomear o arquivo", u"excluído"},
        {u"Renovix.exe", u"Renovix_deletar.exe", u"o executável", u"Falha ao renomear o arquivo",
         u"excluído"},
        {u"credix.dll", u"credix_invalida.dll", u"a dll", u"Falha ao renomear a dll", u"excluída"},
    };
    // What was moved goes back when the replacement cannot be completed, so
    // that the installation keeps a working updater under its required name.
    // Whatever the archive left under the original name (a file, or a folder
    // from a folder entry) gives way first. A file that cannot go back is
    // logged and its line returned for the failure display: the administrator
    // must rename it by hand before the updater can start again.
    std::vector<std::pair<QString, QString>> movidos;
    const auto desfaz = [&] {
        QStringList naoRestaurados;
        for (auto it = movidos.rbegin(); it != movidos.rend(); ++it) {
            const std::string original = paraStd(it->first);
            if (arquivos.directoryExists(original)) {
                arquivos.deleteTree(original);
            } else if (arquivos.fileExists(original)) {
                arquivos.deleteFile(original);
            }
            if (arquivos.moveFile(paraStd(it->second), original)) {
                logAtualizacao(u"O arquivo \"%1\" foi restaurado."_s.arg(it->first), 1);
                continue;
            }
            const QString texto =
                u"Não foi possível restaurar o arquivo \"%1\" para \"%2\"; renomeie-o manualmente antes de abrir o atualizador novamente."_s
                    .arg(it->second, it->first);
            logAtualizacao(texto, 1);
            naoRestaurados << texto;
        }
        return naoRestaurados.isEmpty() ? naoRestaurados : QStringList{QString()} + naoRestaurados;
    };
    for (const auto& t : trocas) {
        const QString de = base + u'\\' + QString::fromUtf16(t.de);
        const QString para = base + u'\\' + QString::fromUtf16(t.para);
        const QString tipo = QString::fromUtf16(t.tipo);
        logAtualizacao(u"Se existir, renomeia %1 \"%2\" para \"%3\" para ser %4 depois."_s.arg(
                           tipo, de, para, QString::fromUtf16(t.depois)),
                       1);
        if (!arquivos.fileExists(paraStd(de))) continue;
        if (!arquivos.moveFile(paraStd(de), paraStd(para))) {
            const QStringList naoRestaurados = desfaz();
            exibeFalha(
                QStringList{
                    u"%1 \"%2\" para \"%3\", não será possível prosseguir com a atualização."_s.arg(
                        QString::fromUtf16(t.artigo), QString::fromUtf16(t.de),
                        QString::fromUtf16(t.para))} +
                naoRestaurados);
            return Desfecho::Encerrada;
        }
        movidos.emplace_back(de, para);
    }
    if (!descompactarPasta(base + u"\\dwd\\Renovix.zip"_s, base, QString(), erro) ||
        !arquivos.fileExists(paraStd(base + u"\\Atualizador.exe"_s))) {
        const QStringList naoRestaurados = desfaz();
        exibeFalha(
            QStringList{
                u"Falha ao descompactar o arquivo \"Renovix.zip\", não será possível prosseguir com a atualização."_s} +
            naoRestaurados);
        return Desfecho::Encerrada;
    }
    for (const char16_t* sobra :
         {u"Atualizador_deletar.exe", u"Renovix_deletar.exe", u"credix_invalida.dll"}) {
        const QString caminho = base + u'\\' + QString::fromUtf16(sobra);
        logAtualizacao(
            u"Verifica se existe o diretório \"%1\", se existir tenta excluir."_s.arg(caminho), 1);
        if (arquivos.fileExists(paraStd(caminho))) arquivos.deleteFile(paraStd(caminho));
    }
    logAtualizacao(
        u"Troca do atualizador para uma nova versão concluída com sucesso. Agora o usuário precisa executar novamente o novo atualizador."_s,
        1);
    m_.dmUtils->exibeMsg(
        u"Troca de versão do atualizador realizada com sucesso! Abra novamente o Atualizador para concluir a instalação."_s,
        u"Concluído"_s, false, true);
    m_.frmPrincAtualizacao.setDesabilitarAcoes(false);
    m_.frmPrincAtualizacao.finalizaAplicacao();
    return Desfecho::Encerrada;
}
