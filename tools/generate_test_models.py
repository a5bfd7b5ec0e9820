#!/usr/bin/env python3
"""Writes tests/models/: tiny ONNX networks with known outputs, and their descriptions, for the model tests.

A CTC network here ignores what it sees: its two heads (bars, then spaces; time steps x classes, before softmax)
spell one fixed sequence of element widths, each element a step of its class followed by a blank step. Code 128 and
Code 39 widths are observed from the zint program. The deblur network enlarges its input by a fixed factor, pixel for pixel.
A localization network also ignores what it sees: it gives a fixed list of regions, each the x and y of four corners
in its input, a label index and a confidence.

Usage: tools/generate_test_models.py [FOLDER]   (default tests/models)
"""
import json
import os
import subprocess
import sys

import onnx
from onnx import TensorProto, helper, numpy_helper
import numpy

HIGH = 8.0  # the score of an element's class; every other class scores 0
OPSET = 11

# ISO/IEC 15420: the left-hand odd-parity digit patterns (space, bar, space, bar) and the parity of the six left
# digits for each leading digit (1 for even parity, whose pattern is the reversed right-hand one).
EAN_ODD = ["3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112"]
EAN_PARITY = ["000000", "001011", "001101", "001110", "010011", "011001", "011100", "010101", "010110", "011010"]


def ean13_widths(digits):
    """Element widths of an EAN-13 symbol, bar first, guards included."""
    widths = [1, 1, 1]
    for position, digit in enumerate(digits[1:7]):
        pattern = EAN_ODD[int(digit)]
        widths += [int(w) for w in (pattern[::-1] if EAN_PARITY[int(digits[0])][position] == "1" else pattern)]
    widths += [1, 1, 1, 1, 1]
    for digit in digits[7:]:
        widths += [int(w) for w in EAN_ODD[int(digit)]]
    return widths + [1, 1, 1]


def zint_widths(symbology, data):
    """Element widths of a symbol as the zint program draws it, from its first bar to its last."""
    dump = subprocess.run(["zint", "-b", str(symbology), "-d", data, "--dump"], capture_output=True, text=True,
                          check=True).stdout.splitlines()[0]
    bits = "".join(f"{int(byte, 16):08b}" for byte in dump.split()).strip("0")
    widths = [1]
    for previous, bit in zip(bits, bits[1:]):
        if bit == previous:
            widths[-1] += 1
        else:
            widths.append(1)
    return widths


def head_scores(widths, labels, steps):
    """Scores of one head: each element a step of its class, then a blank step, then blanks to fill the steps."""
    scores = numpy.zeros((steps, len(labels) + 1), dtype=numpy.float32)
    scores[:, 0] = HIGH
    for index, width in enumerate(widths):
        row = 2 * index
        scores[row, 0] = 0.0
        scores[row, labels.index(str(width)) + 1] = HIGH
    return scores


def constant_heads_graph(name, channels, height, width, heads):
    """A graph whose outputs are the given constant heads, reached through the input so that nothing is pruned."""
    nodes = [helper.make_node("GlobalAveragePool", ["input"], ["pooled"])]
    initializers = []
    outputs = []
    for index, scores in enumerate(heads):
        steps, classes = scores.shape
        weights = numpy.zeros((steps * classes, channels, 1, 1), numpy.float32)
        initializers += [numpy_helper.from_array(weights, f"w{index}"),
                         numpy_helper.from_array(scores.reshape(-1), f"b{index}"),
                         numpy_helper.from_array(numpy.array([1, steps, classes], numpy.int64), f"s{index}")]
        nodes += [helper.make_node("Conv", ["pooled", f"w{index}", f"b{index}"], [f"g{index}"], kernel_shape=[1, 1]),
                  helper.make_node("Reshape", [f"g{index}", f"s{index}"], [f"head{index}"])]
        outputs.append(helper.make_tensor_value_info(f"head{index}", TensorProto.FLOAT, [1, steps, classes]))
    inputs = [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, channels, height, width])]
    return helper.make_graph(nodes, name, inputs, outputs, initializers)


# The regions of the linear localization model, in its 320 x 160 input: a Code 128 symbol that the tests draw at
# (60, 40), found from y 50 to 90; a weak QR region inside it; a DataMatrix region 3 pixels over the left border; a
# sure one 40 pixels over it; and one below every threshold.
LOCALIZATION_REGIONS = [
    [56, 50, 266, 50, 266, 90, 56, 90, 0, 0.9],
    [150, 60, 170, 60, 170, 80, 150, 80, 1, 0.3],
    [-3, 100, 40, 100, 40, 140, -3, 140, 2, 0.8],
    [-40, 10, 20, 10, 20, 30, -40, 30, 2, 0.95],
    [200, 100, 240, 100, 240, 140, 200, 140, 2, 0.1],
]

# Regions at the model's edges, in the same input (threshold 0.5, border margin 28): a linear region standing upright
# exactly at the threshold; a weak QR region at 0.17 inside it, above 0.3 of the threshold and below 0.4; DataMatrix
# regions 27 and 29 pixels over the left border.
EDGE_REGIONS = [
    [100, 20, 120, 20, 120, 100, 100, 100, 0, 0.5],
    [105, 50, 115, 50, 115, 70, 105, 70, 1, 0.17],
    [-27, 120, 20, 120, 20, 150, -27, 150, 2, 0.9],
    [-29, 10, 20, 10, 20, 40, -29, 40, 2, 0.9],
    [102, 30, 118, 30, 118, 45, 102, 45, 0, 0.2],
]


def localization_model(folder, name, formats, labels, regions, size):
    width, height = size
    scores = numpy.array(regions, numpy.float32).reshape(len(regions), 10)
    save(folder, name, constant_heads_graph(name, 1, height, width, [scores]),
         {"Kind": "Localization", "BarcodeFormatIds": formats, "InputWidth": width, "InputHeight": height,
          "Channels": 1, "Labels": labels, "ResultConfidenceThreshold": 50})


def upsampling_graph(name, height, width, factor):
    scales = numpy_helper.from_array(numpy.array([1, 1, factor, factor], numpy.float32), "scales")
    roi = numpy_helper.from_array(numpy.array([], numpy.float32), "roi")
    nodes = [helper.make_node("Resize", ["input", "roi", "scales"], ["output"], mode="nearest")]
    inputs = [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, height, width])]
    outputs = [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 3, height * factor, width * factor])]
    return helper.make_graph(nodes, name, inputs, outputs, [roi, scales])


def save(folder, name, graph, description):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="quorvex-tests")
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))
    with open(os.path.join(folder, name + ".json"), "w") as file:
        json.dump(description, file, indent=2)
        file.write("\n")


def ctc_model(folder, name, formats, widths, labels, steps, size):
    bars, spaces = widths[0::2], widths[1::2]
    heads = [head_scores(bars, labels, steps), head_scores(spaces, labels, steps)]
    width, height = size
    save(folder, name, constant_heads_graph(name, 1, height, width, heads),
         {"Kind": "CTC", "BarcodeFormatIds": formats, "InputWidth": width, "InputHeight": height, "Channels": 1})


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "models")
    os.makedirs(folder, exist_ok=True)
    ctc_model(folder, "EAN13Decoder", ["BF_EAN_13", "BF_UPC_A"], ean13_widths("5901234123457"),
              ["1", "2", "3", "4"], 64, (256, 32))
    ctc_model(folder, "Code128Decoder", ["BF_CODE_128"], zint_widths(20, "QV-128"), ["1", "2", "3", "4"], 64,
              (256, 32))
    # Narrow and wide elements; zint draws wide ones two modules across, the model calls them wide.
    code39 = [3 if width > 1 else 1 for width in zint_widths(8, "QV39")]
    ctc_model(folder, "Code39ITFDecoder", ["BF_CODE_39", "BF_ITF"], code39, ["1", "3"], 64, (256, 32))
    save(folder, "OneDDeblur", upsampling_graph("OneDDeblur", 16, 24, 2),
         {"Kind": "Deblur", "BarcodeFormatIds": ["BF_ONED"], "InputWidth": 24, "InputHeight": 16, "Channels": 3,
          "UpsamplingFactor": 2})
    localization_model(folder, "OneDLocalization", ["BF_ONED"], ["BF_CODE_128", "BF_QR_CODE", "BF_DATAMATRIX"],
                       LOCALIZATION_REGIONS, (320, 160))
    localization_model(folder, "EdgeLocalization", ["BF_ONED"], ["BF_CODE_128", "BF_QR_CODE", "BF_DATAMATRIX"],
                       EDGE_REGIONS, (320, 160))
    # Second opinions on a linear area: a wide region about the middle of the input, which holds the centre of a crop
    # about a candidate, and one in a corner, which holds none.
    localization_model(folder, "OneDJudgeAccepts", ["BF_CODE_128"], ["BF_CODE_128"],
                       [[20, 10, 236, 10, 236, 70, 20, 70, 0, 0.9]], (256, 128))
    localization_model(folder, "OneDJudgeRejects", ["BF_CODE_128"], ["BF_CODE_128"],
                       [[0, 0, 8, 0, 8, 8, 0, 8, 0, 0.9]], (256, 128))
    # Large enough to keep the bars of a small linear symbol apart.
    save(folder, "WideDeblur", upsampling_graph("WideDeblur", 64, 160, 2),
         {"Kind": "Deblur", "BarcodeFormatIds": ["BF_ONED"], "InputWidth": 160, "InputHeight": 64, "Channels": 3,
          "UpsamplingFactor": 2})


if __name__ == "__main__":
    main()
