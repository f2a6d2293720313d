# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DIN=FILE -DOUT=FILE.cpp -DSYMBOL=NAME -P EmbedText.cmake
# Writes OUT defining the global `const char* const NAME` holding the text of IN.
file(READ "${IN}" _text)
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\nextern const char* const ${SYMBOL};\nconst char* const ${SYMBOL} = R\"PSTEXT(${_text})PSTEXT\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
