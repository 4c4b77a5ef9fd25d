#include "app/Unit109.h"
#include "convert/conversion.h"

void TForm109::Button4Click(TObject* /*Sender*/) {
    conv::run([] { conv::stop("エラー\nこの変換はまだ使えません"); });
}
