/*
 * Finishes the file swaps that an earlier run left halfway. A first phase only looks: it lists the
 * deployment folders and, on request, the whole base tree, and sorts the leftover paths by suffix
 * into the three lists of one Achados. A second phase acts on those lists through one Conclusao,
 * which judges each leftover by whether its target exists at that moment, so the order of the
 * passes decides the result. Rename failures gather in that object and are shown together at the
 * end.
 */
#include "run/troca_arquivo.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "common/caminhos.h"
#include "common/dm_utils.h"
#include "common/falhas_arquivo.h"
#include "common/modulos.h"
#include "engine/dm_atualizador.h"
#include "platform/durable.h"

namespace {

// "<alvo>.atualizando" or, from the unpacking, "<alvo>.atualizando<n>".
const QRegularExpression kCopiando(u"\\.atualizando\\d*$"_s,
                                   QRegularExpression::CaseInsensitiveOption);
// Anchored at the end, so "x.dll.atualizado" matches but "x.dll.atualizado.bak" does not.
const QRegularExpression kCompleto(u"\\.atualizado$"_s, QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kSubstituido(u"\\.substituido$"_s,
                                      QRegularExpression::CaseInsensitiveOption);

// One instance is shared by all the scans, so a path reached by two of them is listed once.
struct Achados {
    QStringList copiando, completos, substituidos;
    QSet<QString> vistos;

    // Swaps happen only in the folders of the deployment's targets; elsewhere
    // (a backup being restored, say) only the unpacking's copies are looked at.
    void anota(const QString& caminho, bool pastaDeTrocas) {
        // Windows paths ignore case, so two spellings of one path must share a key.
        const QString chave = caminho.toLower();
        if (vistos.contains(chave)) return;
        QStringList* lista = kCopiando.match(caminho).hasMatch()      ? &copiando
                             : !pastaDeTrocas                         ? nullptr
                             : kCompleto.match(caminho).hasMatch()    ? &completos
                             : kSubstituido.match(caminho).hasMatch() ? &substituidos
                                                                      : nullptr;
        // Only a listed path is remembered: an "x.atualizado" that the tree scan passes over can
        // still be taken by a folder scan, whichever runs first.
        if (!lista) return;
        vistos.insert(chave);
        *lista << caminho;
    }
};

void procuraNaPasta(TModulos& m, const QString& pasta, Achados& achados) {
    for (const auto& f : m.plataforma.files.find(paraStd(pasta + u"\\*"_s))) {
        if (f.attributes & plat::kAttrDirectory) continue;
        achados.anota(pasta + u'\\' + deStd(f.name), true);
    }
}

// The unpacking writes beside wherever its archive's entries go. Links are
// not followed.
void procuraNaArvore(TModulos& m, Achados& achados) {
    const QString raiz = caminhoHost(m.plataforma.machine, pastaBase());
    if (raiz.isEmpty()) return;
    // Both sides go through absoluteFilePath() because the relative part is cut by length alone;
    // the added slash keeps it from starting with a separator.
    const QString prefixo = QFileInfo(raiz).absoluteFilePath() + u'/';
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relativo = info.absoluteFilePath().mid(prefixo.size());
        // Rebuilt as a Windows path under pastaBase(), the form the folder scan gives, or the
        // duplicate check would miss it: "backup/x.dll.atualizando2" becomes pastaBase() plus
        // "\backup\x.dll.atualizando2".
        achados.anota(pastaBase() + u'\\' + QString(relativo).replace(u'/', u'\\'), false);
    }
}

// The path must match the suffix, as those in its list do: "libmySQL.dll.atualizado" matches at 12
// and leaves "libmySQL.dll". Without a match the position is -1 and left() returns the whole path,
// which would then be its own target.
QString semSufixo(const QString& caminho, const QRegularExpression& sufixo) {
    return caminho.left(sufixo.match(caminho).capturedStart());
}

class Conclusao {
public:
    explicit Conclusao(TModulos& m) : m_(m), arquivos_(m.plataforma.files) {}

    void completo(const QString& novo) {
        const QString alvo = semSufixo(novo, kCompleto);
        if (existe(alvo)) {
            // Cut before the installed file stepped aside: it stays, and the
            // continued run installs the new one again.
            apaga(
                novo,
                u"Excluindo \"%1\": a atualização interrompida não chegou a colocá-lo em \"%2\", que continua como estava."_s);
            return;
        }
        // If this fails the target's name stays free, so a ".substituido" of the same target can
        // still come back in the next pass.
        if (move(novo, alvo)) {
            log(u"O arquivo novo \"%1\", completo, foi colocado em \"%2\", como a atualização interrompida faria."_s
                    .arg(novo, alvo));
        }
    }

    void substituido(const QString& anterior) {
        const QString alvo = semSufixo(anterior, kSubstituido);
        // The target may have been filled a moment ago by completo(): with both leftovers and no
        // target, the new copy moves in and the old one is deleted here.
        if (existe(alvo)) {
            apaga(anterior,
                  u"Excluindo \"%1\", a cópia anterior de \"%2\", que já tem o arquivo novo."_s);
            return;
        }
        if (move(anterior, alvo)) {
            log(u"O arquivo anterior \"%1\" voltou para \"%2\": o arquivo novo não chegou a ser colocado no lugar."_s
                    .arg(anterior, alvo));
        }
    }

    // The target still without its file is said on the screen, with what to do.
    void avisaFalhas() {
        if (falhas_.isEmpty()) return;
        m_.dmUtils->exibeMsg(
            u"Uma atualização interrompida deixou arquivos fora do lugar:\r\n\r\n"_s +
                falhas_.join(u"\r\n"_s),
            u"Atenção"_s, false, true);
    }

    void copiando(const QString& parcial) {
        // Asked again because the path comes from an earlier listing; a file gone since then is
        // not logged as deleted.
        if (!arquivos_.fileExists(paraStd(parcial))) return;
        apaga(parcial, u"Excluindo \"%1\", deixado por uma atualização interrompida."_s);
    }

private:
    // A folder holding the target's name counts too, so no rename is tried onto it.
    bool existe(const QString& caminho) const {
        return arquivos_.fileExists(paraStd(caminho)) ||
               arquivos_.directoryExists(paraStd(caminho));
    }

    void log(const QString& texto) { m_.dmAtualizador->logAtualizacao(texto, 1); }

    // The message has %1 for the file and, where it has one, %2 for the target.
    void apaga(const QString& caminho, const QString& mensagem) {
        // No suffix has a second dot, so the last one marks where the target's name ends.
        const QString alvo = caminho.left(caminho.lastIndexOf(u'.'));
        log(mensagem.contains(u"%2"_s) ? mensagem.arg(caminho, alvo) : mensagem.arg(caminho));
        // A failed deletion is only logged, not added to falhas_: the leftover does not keep the
        // target from having its file.
        if (!arquivos_.deleteFile(paraStd(caminho))) {
            log(u"Não foi possível excluir \"%1\"."_s.arg(caminho));
        }
    }

    bool move(const QString& de, const QString& para) {
        const auto origem = m_.plataforma.machine.hostPath(paraStd(de));
        const auto destino = m_.plataforma.machine.hostPath(paraStd(para));
        // A path with no host equivalent is reported as ENOENT, through the same message as a
        // failed rename.
        const int erro = origem && destino ? plat::moveDurably(*origem, *destino) : ENOENT;
        if (erro == 0) return true;
        const QString texto =
            u"Não foi possível colocar \"%1\" em \"%2\": %3. Renomeie \"%1\" para \"%2\" e inicie o atualizador novamente."_s
                .arg(de, para, motivoDoSistema(erro).texto);
        log(texto);
        falhas_ << texto;
        return false;
    }

    TModulos& m_;
    const plat::FileSystem& arquivos_;
    QStringList falhas_;
};

}  // namespace

void concluiTrocasInterrompidas(TModulos& AModulos, bool AArvoreToda) {
    Achados achados;
    const QString base = pastaBase();
    for (const QString& pasta : {base, base + u"\\beep\\beeps"_s, u"C:\\Windows"_s,
                                 u"C:\\Windows\\System"_s, u"C:\\Windows\\System32"_s}) {
        procuraNaPasta(AModulos, pasta, achados);
    }
    if (AArvoreToda) procuraNaArvore(AModulos, achados);
    // Sorting makes the order of actions and log lines independent of the order in which the
    // folders were listed.
    for (QStringList* lista : {&achados.completos, &achados.substituidos, &achados.copiando}) {
        lista->sort(Qt::CaseInsensitive);
    }
    Conclusao conclusao(AModulos);
    // The whole new copies first: an old copy comes back only where none is.
    for (const QString& c : achados.completos) conclusao.completo(c);
    for (const QString& s : achados.substituidos) conclusao.substituido(s);
    for (const QString& p : achados.copiando) conclusao.copiando(p);
    conclusao.avisaFalhas();
}
