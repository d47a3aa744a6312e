"""The one error a farm job raises."""


class FarmError(Exception):
    """A farm job that cannot be done; the message says why. `usage`: the options
    or the command line were at fault (exit status 2 on the command line)."""

    def __init__(self, message: str, usage: bool = False) -> None:
        super().__init__(message)
        self.usage = usage
