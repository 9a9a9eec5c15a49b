// The filters after "None", in id order: X(name, display name, workers,
// widest).
// `name` names a filter's functions (render_<name>, <name>_row_plain,
// <name>_rows, ...) and its plain model in the tests; the display name is
// checked against the header's facts. `workers` says which row workers the
// filter has besides its plain row:
//   walked_rows          vector rows and their twins with streaming stores
//   hq_frames            vector rows, and frames that carry each row's
//                        classification down strips of columns
//   hq_streaming_frames  as hq_frames, with the frames' streaming twins
// `widest` is the widest instruction set whose rows pay for the filter: the
// wider sets render with its rows (bench/run --targets measures them), "" for
// every set. The walked filters wait on memory, not on their rows, and HQ2x
// gains less than a tenth beyond AVX2.
#pragma once

#define MERVALO_FILTERS(X)                              \
    X(epx, "EPX", walked_rows, "avx2")                  \
    X(epx_plus, "EPX Plus", walked_rows, "avx2")        \
    X(scale2x, "Scale2x", walked_rows, "avx2")          \
    X(scale3x, "Scale3x", walked_rows, "avx2")          \
    X(two_x_sai, "2xSaI", walked_rows, "avx2")          \
    X(super_2xsai, "Super 2xSaI", walked_rows, "avx2")  \
    X(super_eagle, "Super Eagle", walked_rows, "avx2")  \
    X(hq2x, "HQ2x", hq_frames, "avx2")                  \
    X(hq2xs, "HQ2xS", hq_frames, "")                    \
    X(hq3x, "HQ3x", hq_streaming_frames, "")            \
    X(hq3xs, "HQ3xS", hq_streaming_frames, "")          \
    X(lq2x, "LQ2x", walked_rows, "avx2")                \
    X(phosphor3x, "Phosphor3x", walked_rows, "avx2")

// The vector workers of a filter by its `workers`, each as
// D(declaring macro, worker name).
#define MERVALO_VECTOR_WORKERS(D, name, workers) MERVALO_VECTOR_WORKERS_##workers(D, name)
#define MERVALO_VECTOR_WORKERS_walked_rows(D, name) \
    D(MERVALO_DECLARE_ROW_IN, name##_row) D(MERVALO_DECLARE_ROW_IN, name##_streaming_row)
#define MERVALO_VECTOR_WORKERS_hq_frames(D, name) \
    D(MERVALO_DECLARE_ROW_IN, name##_row) D(MERVALO_DECLARE_FRAME_IN, name##_frame)
#define MERVALO_VECTOR_WORKERS_hq_streaming_frames(D, name) \
    MERVALO_VECTOR_WORKERS_hq_frames(D, name) D(MERVALO_DECLARE_FRAME_IN, name##_streaming_frame)
