"""The bridge from core log messages to Python logging follows every change of
the logging configuration, however the enabled check is answered."""

import functools
import logging
import logging.config

import pytest

from tolvane.card_merge import ContinuationLineHandler

NAME = "tolvane.card_merge"
# One merged statement: the merge logs one debug line for it.
CARDS = ["//A DD X,", "//  Y"]


class Collect(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())


@pytest.fixture
def collected():
    logger = logging.getLogger(NAME)
    parent = logging.getLogger("tolvane")
    root = logging.getLogger()
    saved = (logger.level, logger.disabled, logger.propagate, parent.level, root.level, root.manager.disable)
    stock_method = logging.Logger.isEnabledFor
    handler = Collect()
    logger.addHandler(handler)
    logger.propagate = False
    logger.setLevel(logging.WARNING)
    yield handler
    logging.Logger.isEnabledFor = stock_method
    logger.removeHandler(handler)
    logger.__dict__.pop("isEnabledFor", None)
    logger.setLevel(saved[0])
    logger.disabled, logger.propagate = saved[1], saved[2]
    parent.setLevel(saved[3])
    root.setLevel(saved[4])
    logging.disable(saved[5])


def set_level(name, level):
    return lambda: logging.getLogger(name).setLevel(level)


def set_attribute(name, value):
    return lambda: setattr(logging.getLogger(NAME), name, value)


def patch_class_method():
    # A wrapper that keeps the name and module of the method it wraps.
    stock = logging.Logger.isEnabledFor

    @functools.wraps(stock)
    def always(self, level):
        return self.name == NAME or stock(self, level)

    logging.Logger.isEnabledFor = always


def incremental_config(level):
    config = {"version": 1, "incremental": True, "loggers": {NAME: {"level": level}}}
    return lambda: logging.config.dictConfig(config)


# Each step changes the configuration, merges one statement and says whether
# its debug line must arrive. The step before a change has filled the cache
# that the change must clear.
@pytest.mark.parametrize(
    "steps",
    [
        pytest.param([(lambda: None, False), (set_level(NAME, logging.DEBUG), True)], id="logger level"),
        pytest.param(
            [(set_level(NAME, logging.NOTSET), False), (set_level("tolvane", logging.DEBUG), True)],
            id="parent level",
        ),
        pytest.param(
            [
                (set_level(NAME, logging.NOTSET), False),
                (set_level("", logging.DEBUG), True),
                (set_level("", logging.INFO), False),
            ],
            id="root level",
        ),
        pytest.param(
            [
                (set_level(NAME, logging.DEBUG), True),
                (lambda: logging.disable(logging.DEBUG), False),
                (lambda: logging.disable(logging.NOTSET), True),
            ],
            id="logging.disable",
        ),
        pytest.param(
            [
                (set_level(NAME, logging.DEBUG), True),
                (set_attribute("disabled", True), False),
                (set_attribute("disabled", False), True),
            ],
            id="disabled flag",
        ),
        pytest.param(
            [(lambda: None, False), (incremental_config("DEBUG"), True), (incremental_config("ERROR"), False)],
            id="dictConfig",
        ),
        pytest.param(
            [(lambda: None, False), (set_attribute("isEnabledFor", lambda level: True), True)],
            id="isEnabledFor of the instance",
        ),
        pytest.param([(lambda: None, False), (patch_class_method, True)], id="isEnabledFor of the class"),
    ],
)
def test_enabled_check_follows_configuration(collected, steps):
    handler = ContinuationLineHandler()
    for number, (change, expected) in enumerate(steps):
        collected.messages.clear()
        change()
        handler.merge_continuation_lines(CARDS)
        wanted = ["merged 1 continuation line(s) into statement at line 1"] if expected else []
        assert collected.messages == wanted, f"step {number}"
