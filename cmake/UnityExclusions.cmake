# The units that the release build compiles on their own, not in unity batches, as
# tools/unity_exclusions.py finds them: batched, their private names would clash with a neighbour's.
set(QUORVEX_UNITY_EXCLUSIONS
    src/platform/imaging/binarization.cpp
    src/platform/analysis/datamatrix_block.cpp
    src/platform/params/parameter_field.cpp
    src/bounds/oned/oned_analysis.cpp
    src/symbology/oned/module_records.cpp
    src/symbology/databar/omni_decoder.cpp
    src/symbology/postal/four_state_symbol.cpp
    src/symbology/qr/format_information.cpp
    src/symbology/pdf417/codeword_decoder.cpp
    src/symbology/maxicode/decoder.cpp
    src/symbology/dotcode/codeword_patterns.cpp
    src/decode/deep_analysis.cpp
    src/localization/marks_driver.cpp
    tests/codemodel/decoded_barcode_test.cpp
    tests/bounds/classify/format_classifier_test.cpp
    tests/symbology/oned/pharmacode_and_patch_code_test.cpp
    tests/symbology/oned/row_engine_test.cpp
    tests/symbology/pdf417/micro/micro_scanning_decoder_test.cpp
    tests/symbology/pdf417/row_table_test.cpp
    tests/symbology/aztec/deblurrer_test.cpp
    tests/symbology/maxicode/decoder_test.cpp
    tests/symbology/dotcode/decoder_test.cpp
    tests/decode/ctc_decoding_test.cpp
)
