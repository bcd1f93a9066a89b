/*
 * Turns libzip and zlib error codes into a TMotivo: a Portuguese text, the library's own message
 * and a cause. The overloads for an archive, a bare libzip code and a zlib code all end in the one
 * that takes a zip_error_t, which picks the text by the kind of system code the error carries. The
 * temporary errors built on the way are finished before returning, and the result holds its own
 * strings.
 */
#include "archive/falhas_zip.h"

#include <zlib.h>

namespace {

// libzip's operation, for a failure without a system cause behind it.
QString textoDoCodigoZip(int codigo) {
    // Reached for errors that carry no errno or zlib code. A code not listed still gives a text,
    // with its number in it.
    switch (codigo) {
        case ZIP_ER_MULTIDISK:
            return u"arquivos ZIP divididos em vários volumes não são suportados"_s;
        case ZIP_ER_RENAME:
            return u"falha ao renomear o arquivo temporário"_s;
        case ZIP_ER_CLOSE:
            return u"falha ao fechar o arquivo ZIP"_s;
        case ZIP_ER_SEEK:
            return u"falha ao posicionar no arquivo"_s;
        case ZIP_ER_READ:
            return u"falha de leitura"_s;
        case ZIP_ER_WRITE:
            return u"falha de gravação"_s;
        case ZIP_ER_CRC:
            return u"o CRC dos dados não confere"_s;
        case ZIP_ER_ZIPCLOSED:
            return u"o arquivo ZIP foi fechado"_s;
        case ZIP_ER_NOENT:
            return u"o arquivo não existe"_s;
        case ZIP_ER_EXISTS:
            return u"o arquivo já existe"_s;
        case ZIP_ER_OPEN:
            return u"não foi possível abrir o arquivo"_s;
        case ZIP_ER_TMPOPEN:
            return u"não foi possível criar o arquivo temporário"_s;
        case ZIP_ER_ZLIB:
            return u"os dados compactados estão danificados"_s;
        case ZIP_ER_MEMORY:
            return u"não há memória suficiente"_s;
        case ZIP_ER_CHANGED:
            return u"a entrada foi alterada"_s;
        case ZIP_ER_COMPNOTSUPP:
            return u"o método de compactação não é suportado"_s;
        case ZIP_ER_EOF:
            return u"o arquivo termina antes do esperado"_s;
        case ZIP_ER_INVAL:
            return u"argumento inválido"_s;
        case ZIP_ER_NOZIP:
            return u"não é um arquivo ZIP"_s;
        case ZIP_ER_INTERNAL:
            return u"erro interno da biblioteca ZIP"_s;
        case ZIP_ER_INCONS:
            return u"o arquivo ZIP está inconsistente"_s;
        case ZIP_ER_REMOVE:
            return u"não foi possível remover o arquivo"_s;
        case ZIP_ER_DELETED:
            return u"a entrada foi excluída"_s;
        case ZIP_ER_ENCRNOTSUPP:
            return u"o método de criptografia não é suportado"_s;
        case ZIP_ER_RDONLY:
            return u"o arquivo ZIP é somente leitura"_s;
        case ZIP_ER_NOPASSWD:
            return u"o arquivo ZIP pede uma senha"_s;
        case ZIP_ER_WRONGPASSWD:
            return u"a senha está incorreta"_s;
        case ZIP_ER_OPNOTSUPP:
            return u"operação não suportada"_s;
        case ZIP_ER_INUSE:
            return u"o recurso ainda está em uso"_s;
        case ZIP_ER_TELL:
            return u"falha ao obter a posição no arquivo"_s;
        case ZIP_ER_COMPRESSED_DATA:
            return u"os dados compactados são inválidos"_s;
        case ZIP_ER_CANCELLED:
            return u"operação cancelada"_s;
        default:
            return u"erro %1 da biblioteca ZIP"_s.arg(codigo);
    }
}

// zlib's codes are negative: Z_BUF_ERROR, which is -5, takes the default and reads "erro -5 da
// descompactação dos dados".
QString textoZlib(int codigo) {
    switch (codigo) {
        case Z_DATA_ERROR:
            return u"os dados compactados estão danificados"_s;
        case Z_MEM_ERROR:
            return u"não há memória suficiente"_s;
        default:
            return u"erro %1 da descompactação dos dados"_s.arg(codigo);
    }
}

}  // namespace

// Works on a copy because `erro` is const, while asking for the message modifies the error.
TMotivo motivoZip(const zip_error_t* erro) {
    // zip_error_strerror keeps its text in the error itself.
    zip_error_t copia;
    zip_error_init(&copia);
    zip_error_set(&copia, zip_error_code_zip(erro), zip_error_code_system(erro));
    // The message belongs to `copia` and is freed by zip_error_fini, so it must become a QString
    // before that call.
    const QString original = QString::fromLocal8Bit(zip_error_strerror(&copia));
    zip_error_fini(&copia);

    // The meaning of this number depends on the error's type: an errno for ZIP_ET_SYS, a zlib code
    // for ZIP_ET_ZLIB. It must not be interpreted before the switch.
    const int sistema = zip_error_code_system(erro);
    switch (zip_error_system_type(erro)) {
        case ZIP_ET_SYS:
            // The system's cause says more than the step libzip was at.
            if (sistema != 0) {
                // Text and cause come from the errno; only the original message is replaced by
                // libzip's, which also names the failed step.
                TMotivo m = motivoDoSistema(sistema);
                m.original = original;
                return m;
            }
            // With errno 0 there is no system cause to tell, so libzip's own code supplies the
            // text below.
            break;
        case ZIP_ET_ZLIB:
            return {textoZlib(sistema), original, TCausa::Outra};
        default:
            break;
    }
    return {textoDoCodigoZip(zip_error_code_zip(erro)), original, TCausa::Outra};
}

// The error read here belongs to the archive, so `z` must still be open; the returned TMotivo does
// not depend on it afterwards.
TMotivo motivoZip(zip_t* z) {
    return motivoZip(zip_get_error(z));
}

TMotivo motivoZip(int codigoZip) {
    zip_error_t erro;
    // For codes of the system type libzip also takes the current errno, so this overload must be
    // called before another call can change it.
    zip_error_init_with_code(&erro, codigoZip);
    const TMotivo m = motivoZip(&erro);
    zip_error_fini(&erro);
    return m;
}

TMotivo motivoZlib(int codigoZlib) {
    zip_error_t erro;
    zip_error_init(&erro);
    // Wrapping the code under ZIP_ER_ZLIB makes its type ZIP_ET_ZLIB. Z_DATA_ERROR, -3, thus
    // reaches textoZlib(-3) and is not taken for an errno.
    zip_error_set(&erro, ZIP_ER_ZLIB, codigoZlib);
    const TMotivo m = motivoZip(&erro);
    zip_error_fini(&erro);
    return m;
}
