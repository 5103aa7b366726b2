#include "solver/free_format_writer.h"

#include "solver/number_fields.h"

namespace tavro {

void WRITE(OutputFile& file, std::initializer_list<FreeItem> items, std::source_location where) {
  // The widest record the solver writes has three items: 1 + 11 + 16 + 12 = 40 characters;
  // room for eight reals.
  char record[1 + 8 * (1 + free_real_width)];
  char* p = record;
  char* const end = record + sizeof record;
  *p++ = ' ';
  bool first = true;
  for (const FreeItem& item : items) {
    if (end - p < 1 + free_real_width) break;
    if (!first) *p++ = ' ';
    first = false;
    p = item.is_real ? put_free_real(p, item.real) : put_free_integer(p, item.integer);
  }
  file.write_record({record, static_cast<std::size_t>(p - record)}, where);
}

}  // namespace tavro
