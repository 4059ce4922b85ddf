# The insurance data of Debian's r-cran-kernlab (ticdata, the CoIL 2000 task) as two
# CSV files of numbers, one customer a row, the 85 attributes (factor levels as their
# codes 1, 2, ...) and last the class: 1 for a caravan policy, 0 for none.  The first
# 5822 records, the task's training set (348 holders), go to ticdata_train.csv; the
# last 4000 (238 holders) to ticdata_test.csv.
#   Rscript bench/svc/ticdata.R FOLDER
folder <- commandArgs(trailingOnly = TRUE)[1]
library(kernlab)
data(ticdata)
m <- sapply(ticdata, function(column) as.numeric(if (is.factor(column)) as.integer(column) else column))
m[, ncol(m)] <- m[, ncol(m)] - 1  # levels noinsurance, insurance
write.table(m[1:5822, ], file.path(folder, "ticdata_train.csv"), sep = ",", row.names = FALSE, col.names = FALSE)
write.table(m[5823:nrow(m), ], file.path(folder, "ticdata_test.csv"), sep = ",", row.names = FALSE, col.names = FALSE)
