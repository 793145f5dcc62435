// Bytes of the binary document format.
#pragma once

namespace odb3 {

enum : unsigned char {
  TOK_BEGIN_DOC = '[',
  TOK_END_DOC = ']',
  TOK_BEGIN_INSTANCE = '{',
  TOK_END_INSTANCE = '}',

  TOK_MEMBER_INT = 'i',
  TOK_MEMBER_FLOAT = 'f',
  TOK_MEMBER_DOUBLE = 'd',
  TOK_MEMBER_STRING = 's',
  TOK_MEMBER_REFERENCE = 'r',
  TOK_MEMBER_BOOL = 'b',

  TOK_STRING_EMPTY = '~',
  TOK_STRING_NEW = '!',
  TOK_STRING_REPEATED = '@',

  TOK_TRUE = 't',
  TOK_FALSE = 'f',
};

// Instance ids of a file: 0 no instance, 1 the root, stored instances from 2 up.
enum : unsigned { id_null = 0, id_root = 1, id_first = 2 };

}  // namespace odb3
