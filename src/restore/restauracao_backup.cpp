// The backup a restore puts back: found, checked and unpacked beside the
// installation before anything of it is stopped or replaced.
#include <zip.h>

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "archive/abre_zip.h"
#include "archive/falhas_zip.h"
#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/dm_utils_general_info.h"
#include "common/modulos.h"
#include "engine/andamento_atualizacao.h"
#include "engine/dm_atualizador.h"
#include "restore/restauracao_etapas.h"
#include "run/arquivos_innodb.h"
#include "run/identificacao_instalacao.h"
#include "services/dm_serv_monitor.h"

namespace fs = std::filesystem;

namespace {

const QString kPastaBackup = u"C:\\Nortavo\\backup"_s;
// A description larger than this is no description of ours.
constexpr zip_uint64_t kTamanhoMaximoDescricao = 4 * 1024 * 1024;

// The moment in the name of an archive of the update run,
// v{versão}_{DDMMYYYY}_{HHMMSS}.zip (a continuation's with its suffix before
// ".zip"); invalid for any other name.
QDateTime momentoDoNome(const QString& nome) {
    static const QRegularExpression padrao(u"^v\\d+_(\\d{8})_(\\d{6})(_continuacao)?\\.zip$"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = padrao.match(nome);
    if (!m.hasMatch()) return {};
    return QDateTime(QDate::fromString(m.captured(1), u"ddMMyyyy"_s),
                     QTime::fromString(m.captured(2), u"HHmmss"_s));
}

// Reads the description out of the archive without unpacking anything. Empty
// text when the archive could be read; `existe` says whether it holds one.
QString leDescricao(const fs::path& arquivo, QByteArray& conteudo, bool& existe) {
    existe = false;
    int codigo = 0;
    zip_t* z = zipar::abreZip(arquivo, ZIP_RDONLY | ZIP_CHECKCONS, codigo);
    if (!z) return u"o arquivo não pôde ser aberto como ZIP (%1)"_s.arg(motivoZip(codigo).texto);
    const std::unique_ptr<zip_t, decltype(&zip_discard)> guarda(z, &zip_discard);
    const zip_int64_t indice = zip_name_locate(z, arquivoDescricaoBackup().toUtf8().constData(), 0);
    if (indice < 0) return {};
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(indice), 0, &st) != 0)
        return motivoZip(z).texto;
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kTamanhoMaximoDescricao) {
        return u"a descrição do backup não pode ser lida"_s;
    }
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(indice), 0);
    if (!f) return motivoZip(z).texto;
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> guardaArquivo(f, &zip_fclose);
    conteudo.resize(static_cast<qsizetype>(st.size));
    qsizetype lidos = 0;
    while (lidos < conteudo.size()) {
        const zip_int64_t n = zip_fread(f, conteudo.data() + lidos,
                                        static_cast<zip_uint64_t>(conteudo.size() - lidos));
        if (n < 0) return motivoZip(zip_file_get_error(f)).texto;
        if (n == 0) break;
        lidos += n;
    }
    char resto = 0;  // the end of the entry, where its checksum is compared
    if (lidos != conteudo.size() || zip_fread(f, &resto, 1) != 0) {
        return u"a descrição do backup está corrompida"_s;
    }
    existe = true;
    return {};
}

// The backup that the record of an interrupted update names as the one made
// before it changed anything; empty without a record, or when that archive
// is not there.
QString backupDoRegistro(TModulos& m) {
    auto& atu = *m.dmAtualizador;
    TAndamentoAtualizacao registro;
    QString erro;
    const QString caminho =
        caminhoHost(m.plataforma.machine, TAndamentoAtualizacao::caminhoWindows());
    if (caminho.isEmpty() ||
        registro.carrega(caminho, erro) != TAndamentoAtualizacao::Leitura::Lida ||
        registro.backup().isEmpty() || !nomeDeArquivoSimples(registro.backup())) {
        return {};
    }
    const QString arquivo = kPastaBackup + u'\\' + registro.backup() + u".zip"_s;
    if (!m.plataforma.files.fileExists(paraStd(arquivo))) {
        atu.logAtualizacao(
            u"O backup \"%1\", feito antes da atualização interrompida, não existe mais; é procurado o backup mais recente feito antes de uma atualização."_s
                .arg(arquivo),
            1);
        return {};
    }
    atu.logAtualizacao(
        u"A atualização interrompida registrada em \"%1\" foi precedida pelo backup \"%2\"."_s.arg(
            TAndamentoAtualizacao::caminhoWindows(), arquivo),
        1);
    return arquivo;
}

// The backup made before an update changed anything: the one the record of
// an interrupted update names, otherwise the newest archive of the backup
// folder whose description does not say it was made by a continued run.
// Archives without a description (unfinished, or made before backups had
// it) are passed over; a damaged newest one is refused rather than silently
// skipped for an older.
QString maisRecente(TModulos& m, QString& AErro) {
    auto& atu = *m.dmAtualizador;
    if (QString doRegistro = backupDoRegistro(m); !doRegistro.isEmpty()) return doRegistro;
    struct Candidato {
        QDateTime momento;
        QString nome;
    };
    std::vector<Candidato> candidatos;
    for (const auto& f : m.plataforma.files.find(paraStd(kPastaBackup + u"\\*.zip"_s))) {
        const QString nome = deStd(f.name);
        const QDateTime momento = momentoDoNome(nome);
        if ((f.attributes & plat::kAttrDirectory) || !momento.isValid()) continue;
        candidatos.push_back({momento, nome});
    }
    std::sort(candidatos.begin(), candidatos.end(), [](const auto& a, const auto& b) {
        return a.momento != b.momento ? a.momento > b.momento : a.nome > b.nome;
    });
    const QString outro =
        u"Para restaurar outro backup, informe o nome dele: Atualizador.exe /restaurar NOME."_s;
    for (const auto& c : candidatos) {
        const QString arquivo = kPastaBackup + u'\\' + c.nome;
        const auto host = m.plataforma.machine.hostPath(paraStd(arquivo));
        QByteArray json;
        bool existe = false;
        const QString erro = host ? leDescricao(*host, json, existe) : QString();
        if (!erro.isEmpty()) {
            AErro = u"O backup mais recente, \"%1\", está danificado: %2. "_s.arg(arquivo, erro) +
                    outro;
            return {};
        }
        // One that cannot be told to be a continuation's is not passed over.
        TDescricaoBackup descricao;
        if (QString motivo = existe ? TDescricaoBackup::deJson(json, descricao) : QString();
            !motivo.isEmpty()) {
            AErro = u"O backup mais recente, \"%1\", não pode ser restaurado: %2. "_s.arg(arquivo,
                                                                                          motivo) +
                    outro;
            return {};
        }
        if (!existe) {
            atu.logAtualizacao(
                u"O arquivo \"%1\" não tem a descrição do backup e não é restaurado."_s.arg(
                    arquivo),
                1);
            continue;
        }
        if (descricao.continuacao) {
            atu.logAtualizacao(
                u"O backup \"%1\" foi feito pela continuação de uma atualização interrompida, com a instalação já alterada por ela, e não é escolhido sem o nome."_s
                    .arg(arquivo),
                1);
            continue;
        }
        return arquivo;
    }
    AErro =
        u"Nenhum backup completo feito antes de uma atualização foi encontrado no diretório \"%1\"."_s
            .arg(kPastaBackup);
    return {};
}

QString comBarraFinal(const QString& pasta) {
    return pasta.endsWith(u'\\') ? pasta : pasta + u'\\';
}

// This computer's data folder for the backup: the one it was made from, or,
// for a server of the 5.7 series installed elsewhere since (a new disk, a
// 32-bit Windows), the folder where the suite installs that server.
QString pastaDadosAqui(TModulos& m, const TDescricaoBackup& d) {
    auto& arquivos = m.plataforma.files;
    const auto existe = [&](const QString& p) { return arquivos.directoryExists(paraStd(p)); };
    const QString gravada = comBarraFinal(d.pastaDados);
    if (existe(gravada.chopped(1))) return gravada;
    if (d.servico.compare(u"MySQL57"_s, Qt::CaseInsensitive) != 0) return {};
    for (const QString& p : {u"C:\\Program Files (x86)\\MySQL\\MySQL Server 5.7\\data"_s,
                             u"C:\\Program Files\\MySQL\\MySQL Server 5.7\\data"_s}) {
        if (existe(p)) return p + u'\\';
    }
    return {};
}

QString nomeDoBackup(const TBackupPreparado& b) {
    const QString arquivo = b.arquivo.mid(b.arquivo.lastIndexOf(u'\\') + 1);
    return arquivo.chopped(4);
}

// Whose backup it is: from format 2 on, by the installation's id (the
// computer's name is not enough, two servers are often both "SERVIDOR"); a
// format-1 backup, made before installations had an id, by the computer's
// name, as it always was. Empty text when it is this installation's, or when
// the administrator asked for another's.
QString confereDono(TModulos& m, const TBackupPreparado& b, const TComandoRestauracao& c) {
    const TDescricaoBackup& d = b.descricao;
    const QString este = m.dmUtilsGeneralInfo->pubNomeComputador();
    QString motivo;
    if (d.formato >= 2) {
        QString defeito;
        const QString aqui = leIdentificacaoInstalacao(m.plataforma.machine, defeito);
        if (aqui.isEmpty()) {
            motivo =
                u"O backup \"%1\" é da instalação %2, do computador \"%3\", e esta instalação não tem identificação (%4)."_s
                    .arg(b.arquivo, d.instalacao, d.computador,
                         defeito.isEmpty()
                             ? u"falta o arquivo \"%1\""_s.arg(arquivoIdentificacaoInstalacao())
                             : defeito);
        } else if (aqui.compare(d.instalacao, Qt::CaseInsensitive) != 0) {
            motivo =
                u"O backup \"%1\" é de outra instalação: foi feito na instalação %2, do computador \"%3\", e esta é a instalação %4, do computador \"%5\"."_s
                    .arg(b.arquivo, d.instalacao, d.computador, aqui, este);
        }
    } else if (!d.computador.isEmpty() && d.computador.compare(este, Qt::CaseInsensitive) != 0) {
        // The computer's name, not its disk: a suite moved to a new disk (or
        // a new server given the old name, which the terminals reach it by)
        // still restores its own backups.
        motivo =
            u"O backup \"%1\" é de outra instalação: foi feito no computador \"%2\", e este é o computador \"%3\"."_s
                .arg(b.arquivo, d.computador, este);
    }
    if (motivo.isEmpty()) return {};
    if (c.aceitaOutraInstalacao) {
        m.dmAtualizador->logAtualizacao(
            motivo +
                u" Ele é restaurado porque a opção %1 foi informada."_s.arg(opcaoOutraInstalacao()),
            1);
        return {};
    }
    return motivo +
           u" Para restaurá-lo nesta instalação de propósito (num servidor novo, por exemplo): Atualizador.exe /restaurar %1 %2."_s
               .arg(nomeDoBackup(b), opcaoOutraInstalacao());
}

// A backup made by a run that continued an interrupted update holds what
// that update had already changed: restored only when the administrator
// says so.
QString confereContinuacao(TModulos& m, const TBackupPreparado& b, const TComandoRestauracao& c) {
    const TDescricaoBackup& d = b.descricao;
    if (!d.continuacao) return {};
    const auto& u = d.daAtualizacao;
    QString motivo =
        u"O backup \"%1\" foi feito pela continuação da atualização interrompida da versão %2, depois que ela já havia alterado a instalação (%3): ele guarda uma instalação atualizada pela metade, e não a de antes da atualização."_s
            .arg(b.arquivo,
                 u.versaoAnteriorTexto.isEmpty() ? QString::number(u.versaoAnterior)
                                                 : u.versaoAnteriorTexto,
                 u.etapas.join(u"; "_s));
    if (!u.backupAntes.isEmpty()) {
        motivo +=
            u" O backup feito antes da atualização é \"%1\": Atualizador.exe /restaurar %1."_s.arg(
                u.backupAntes);
    }
    if (c.aceitaAtualizacaoIncompleta) {
        m.dmAtualizador->logAtualizacao(
            motivo + u" Ele é restaurado porque a opção %1 foi informada."_s.arg(
                         opcaoAtualizacaoIncompleta()),
            1);
        return {};
    }
    return motivo + u" Para restaurá-lo assim mesmo: Atualizador.exe /restaurar %1 %2."_s.arg(
                        nomeDoBackup(b), opcaoAtualizacaoIncompleta());
}

// Checks what only the description can tell: whose backup it is, what it
// holds, and whether this computer has the server it needs. Empty text when
// it may be restored.
QString confereInstalacao(TModulos& m, TBackupPreparado& b, const TComandoRestauracao& c) {
    const TDescricaoBackup& d = b.descricao;
    if (QString motivo = confereDono(m, b, c); !motivo.isEmpty()) return motivo;
    if (QString motivo = confereContinuacao(m, b, c); !motivo.isEmpty()) return motivo;
    b.pastaDados = pastaDadosAqui(m, d);
    if (b.pastaDados.isEmpty()) {
        return u"O diretório de dados \"%1\" do backup não existe neste computador."_s.arg(
            d.pastaDados);
    }
    if (!m.dmServMonitor->servicoExiste(d.servico)) {
        return u"O serviço \"%1\" do servidor de banco de dados não existe neste computador."_s.arg(
            d.servico);
    }
    if (!d.innodb) return {};
    // InnoDB goes back as a whole: a database that keeps InnoDB tables and
    // is not in the backup would be left with tables that no longer open.
    const auto dados = m.plataforma.machine.hostPath(paraStd(b.pastaDados.chopped(1)));
    std::error_code ec;
    const QStringList comInnoDB = dados ? bancosComTabelasInnoDB(*dados, ec) : QStringList();
    for (const QString& banco : comInnoDB) {
        if (!d.bancos.contains(banco, Qt::CaseInsensitive) &&
            !d.bancosInnoDB.contains(banco, Qt::CaseInsensitive)) {
            return u"O banco de dados \"%1\" tem tabelas InnoDB e não está no backup \"%2\": com os arquivos compartilhados do InnoDB de volta à data do backup, as tabelas dele deixariam de abrir."_s
                .arg(banco, b.arquivo);
        }
    }
    return {};
}

// Every file the description lists is in the unpacked archive, with its size.
QString confereArquivos(TModulos& m, const TBackupPreparado& b) {
    const TDescricaoBackup& d = b.descricao;
    QStringList exigidos;
    for (const QString& banco : d.bancos) exigidos << banco + u".zip"_s;
    if (d.innodb) exigidos << arquivoInnoDBBackup();
    for (const auto& a : d.arquivos) exigidos.removeAll(a.nome);
    if (!exigidos.isEmpty()) {
        return u"O backup \"%1\" está incompleto: a descrição não lista o arquivo \"%2\"."_s.arg(
            b.arquivo, exigidos.first());
    }
    for (const auto& a : d.arquivos) {
        const auto host = m.plataforma.machine.hostPath(paraStd(b.arquivos() + u'\\' + a.nome));
        std::error_code ec;
        const auto tamanho =
            host && nomeDeArquivoSimples(a.nome) ? fs::file_size(*host, ec) : std::uintmax_t{0};
        if (!host || !nomeDeArquivoSimples(a.nome) || ec) {
            return u"O backup \"%1\" está incompleto: falta o arquivo \"%2\"."_s.arg(b.arquivo,
                                                                                     a.nome);
        }
        if (static_cast<qint64>(tamanho) != a.tamanho) {
            return u"O backup \"%1\" está incompleto: o arquivo \"%2\" tem %3 bytes em vez de %4."_s
                .arg(b.arquivo, a.nome)
                .arg(static_cast<qint64>(tamanho))
                .arg(a.tamanho);
        }
    }
    return {};
}

// Unpacks one inner archive into the restore's folder and lets the archive
// go, so the disk holds each database once.
QString desembrulha(TModulos& m, const TBackupPreparado& b, const QString& arquivo,
                    const QString& destino, const QString& acao) {
    QString erro;
    const QString origem = b.arquivos() + u'\\' + arquivo;
    if (!m.dmAtualizador->descompactarPasta(origem, destino, acao, erro)) {
        return u"O backup \"%1\" não pode ser restaurado: %2"_s.arg(b.arquivo, erro);
    }
    m.plataforma.files.deleteFile(paraStd(origem));
    return {};
}

QString desembrulhaTudo(TModulos& m, const TBackupPreparado& b) {
    const TDescricaoBackup& d = b.descricao;
    for (const QString& banco : d.bancos) {
        if (QString erro =
                desembrulha(m, b, banco + u".zip"_s, b.restaurar() + u"\\dados\\"_s + banco,
                            u"Descompactando o banco de dados "_s + banco);
            !erro.isEmpty()) {
            return erro;
        }
    }
    if (d.innodb) {
        const QString innodb = b.restaurar() + u"\\innodb"_s;
        if (QString erro = desembrulha(m, b, arquivoInnoDBBackup(), innodb,
                                       u"Descompactando os arquivos do InnoDB"_s);
            !erro.isEmpty()) {
            return erro;
        }
        auto& arquivos = m.plataforma.files;
        for (const QString& nome : d.arquivosInnoDB + d.bancosInnoDB) {
            const std::string caminho = paraStd(innodb + u'\\' + nome);
            if (!nomeDeArquivoSimples(nome) ||
                (!arquivos.fileExists(caminho) && !arquivos.directoryExists(caminho))) {
                return u"O backup \"%1\" está incompleto: falta \"%2\" entre os arquivos do InnoDB."_s
                    .arg(b.arquivo, nome);
            }
        }
    }
    for (const QString& pasta : {u"reports"_s, u"beep"_s}) {
        const bool existe = std::any_of(d.arquivos.begin(), d.arquivos.end(),
                                        [&](const auto& a) { return a.nome == pasta + u".zip"_s; });
        if (!existe) continue;
        if (QString erro = desembrulha(m, b, pasta + u".zip"_s, b.restaurar() + u'\\' + pasta,
                                       u"Descompactando a pasta "_s + pasta);
            !erro.isEmpty()) {
            return erro;
        }
    }
    return {};
}

}  // namespace

bool preparaBackup(TModulos& m, const TComandoRestauracao& AComando, TBackupPreparado& b,
                   QString& AErro) {
    auto& atu = *m.dmAtualizador;
    auto& arquivos = m.plataforma.files;
    const QString& ANome = AComando.nome;
    QString nome = ANome.trimmed();
    if (nome.endsWith(u".zip"_s, Qt::CaseInsensitive)) nome.chop(4);
    if (ANome.trimmed().isEmpty()) {
        atu.logAtualizacao(
            u"Procurando o backup completo mais recente feito antes de uma atualização no diretório \"%1\"."_s
                .arg(kPastaBackup),
            1);
        b.arquivo = maisRecente(m, AErro);
        if (b.arquivo.isEmpty()) return false;
    } else if (!nomeDeArquivoSimples(nome)) {
        AErro =
            u"O nome de backup \"%1\" é inválido: informe só o nome do arquivo, sem diretório."_s
                .arg(ANome);
        return false;
    } else {
        b.arquivo = kPastaBackup + u'\\' + nome + u".zip"_s;
        if (!arquivos.fileExists(paraStd(b.arquivo))) {
            AErro = u"O backup \"%1\" não existe."_s.arg(b.arquivo);
            return false;
        }
    }
    b.pasta = b.arquivo.chopped(4);
    atu.logAtualizacao(u"Verificando o backup \"%1\"."_s.arg(b.arquivo), 1);
    atu.setLabelSituacao(u"Verificando o backup."_s);

    const auto host = m.plataforma.machine.hostPath(paraStd(b.arquivo));
    QByteArray json;
    bool temDescricao = false;
    if (QString erro = host ? leDescricao(*host, json, temDescricao) : QString(); !erro.isEmpty()) {
        AErro = u"O backup \"%1\" está danificado: %2."_s.arg(b.arquivo, erro);
        return false;
    }
    if (!temDescricao) {
        AErro =
            u"O backup \"%1\" está incompleto: falta a descrição do backup (\"%2\"), que é gravada por último; ele não foi concluído ou foi feito por uma versão anterior do atualizador."_s
                .arg(b.arquivo, arquivoDescricaoBackup());
        return false;
    }
    if (QString motivo = TDescricaoBackup::deJson(json, b.descricao); !motivo.isEmpty()) {
        AErro = u"O backup \"%1\" não pode ser restaurado: %2."_s.arg(b.arquivo, motivo);
        return false;
    }
    if (!b.descricao.versaoServidor.isEmpty()) {
        atu.logAtualizacao(
            u"O backup foi feito com o servidor de banco de dados %1 (serviço \"%2\")."_s.arg(
                b.descricao.versaoServidor, b.descricao.servico),
            1);
    }
    if (QString erro = confereInstalacao(m, b, AComando); !erro.isEmpty()) {
        AErro = erro;
        return false;
    }

    // Unpacked whole before anything stops: every entry's checksum is
    // compared on the way, and a full disk shows here, not halfway through.
    if (arquivos.directoryExists(paraStd(b.pasta))) m.dmUtils->deletarDiretorio(b.pasta);
    QString erro;
    if (!atu.descompactarPasta(b.arquivo, b.arquivos(), u"Verificando o backup"_s, erro)) {
        erro = u"O backup \"%1\" não pode ser restaurado: %2"_s.arg(b.arquivo, erro);
    } else if (erro = confereArquivos(m, b); erro.isEmpty()) {
        erro = desembrulhaTudo(m, b);
    }
    if (!erro.isEmpty()) {
        m.dmUtils->deletarDiretorio(b.pasta);
        AErro = erro;
        return false;
    }
    return true;
}
