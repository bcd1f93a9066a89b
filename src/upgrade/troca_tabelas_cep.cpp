/*
 * Swaps table files in database folders in a way that can be taken back until it is confirmed.
 * guardaAnteriores renames the old files aside, then copiaNovo puts new ones under the freed
 * names; both record their work in guardados_ and copiados_. The lists span all the folders
 * handled, so one call to desfaz or conclui settles every database and empties them.
 */
#include "upgrade/troca_tabelas_cep.h"

#include "common/caminhos.h"

bool TTrocaTabelasCEP::guardaAnteriores(const QString& pastaBanco, QString& AMotivo) {
    for (const QString& nome : nomes_) {
        const QString original = pastaBanco + nome;
        const QString anterior = original + sufixoAnterior();
        if (arquivos_.fileExists(paraStd(anterior))) {
            // Kept by a run that was cut short. With the table file gone it is
            // the old table, kept again; beside a table file it is stale.
            if (!arquivos_.fileExists(paraStd(original))) {
                guardados_.push_back({original, anterior});
                continue;
            }
            if (!arquivos_.deleteFile(paraStd(anterior))) {
                AMotivo = u"não foi possível excluir o arquivo \"%1\""_s.arg(anterior);
                return false;
            }
        }
        // A table file that was never there leaves nothing to keep; undoing then only deletes its
        // new copy.
        if (!arquivos_.fileExists(paraStd(original))) continue;
        if (!arquivos_.moveFile(paraStd(original), paraStd(anterior))) {
            AMotivo = u"não foi possível excluir o arquivo de tabela de CEP \"%1\""_s.arg(original);
            return false;
        }
        guardados_.push_back({original, anterior});
        registra_(u"exclusão de arquivo de tabela de CEP "_s + nome);
    }
    return true;
}

bool TTrocaTabelasCEP::copiaNovo(const QString& origem, const QString& pastaBanco,
                                 const QString& arquivo, QString& AMotivo) {
    const QString destino = pastaBanco + arquivo;
    // Recorded before the copy: a failed one may leave part of the file.
    copiados_ << destino;
    if (!arquivos_.copyFile(paraStd(origem), paraStd(destino), false)) {
        AMotivo = u"não foi possível copiar o arquivo \"%1\" para \"%2\""_s.arg(origem, destino);
        return false;
    }
    return true;
}

QStringList TTrocaTabelasCEP::desfaz() {
    QStringList pendentes;
    // Copies go first, because they occupy the names the kept files must return to. A copy that is
    // already gone is no failure.
    for (auto it = copiados_.crbegin(); it != copiados_.crend(); ++it) {
        if (arquivos_.fileExists(paraStd(*it)) && !arquivos_.deleteFile(paraStd(*it))) {
            pendentes << u"O arquivo \"%1\" não pôde ser excluído."_s.arg(*it);
        }
    }
    copiados_.clear();
    for (auto it = guardados_.crbegin(); it != guardados_.crend(); ++it) {
        if (!arquivos_.moveFile(paraStd(it->anterior), paraStd(it->original))) {
            pendentes << u"O arquivo \"%1\" não pôde voltar a se chamar \"%2\"."_s.arg(
                it->anterior, it->original);
        }
    }
    guardados_.clear();
    for (const QString& linha : pendentes) registra_(linha);
    return pendentes;
}

void TTrocaTabelasCEP::conclui() {
    for (const Guardado& g : guardados_) {
        // A failure here is only logged: the new tables stay, and the next guardaAnteriores
        // deletes the leftover as stale.
        if (!arquivos_.deleteFile(paraStd(g.anterior))) {
            registra_(u"Não foi possível excluir o arquivo \"%1\" da tabela de CEP anterior."_s.arg(
                g.anterior));
        }
    }
    guardados_.clear();
    copiados_.clear();
}
